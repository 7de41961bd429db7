// The html mode: a <TR> per row (of <TH> for the header), each cell on a
// line of its own, < & > " ' written as entities, as the sqlite3 shell
// writes them.
#include "Mode.h"
#include "ModeText.h"

namespace tavosql {

namespace {

void AppendHtml(std::string& out, const std::string& text)
{
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '&': out += "&amp;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

class HtmlMode : public Mode
{
public:
    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        if (!m_settings.headers)
            return;
        m_line = "<TR>";
        for (const std::string& name : names) {
            m_line += "<TH>";
            AppendHtml(m_line, name);
            m_line += "</TH>\n";
        }
        m_line += "</TR>\n";
        Write(m_line);
    }

    void Row(const Cells& cells) override
    {
        m_line = "<TR>";
        for (const TAVO::Cell& cell : cells) {
            m_line += "<TD>";
            m_text.clear();
            AppendShown(m_text, cell, m_settings.nullText);
            AppendHtml(m_line, m_text);
            m_line += "</TD>\n";
        }
        m_line += "</TR>\n";
        Write(m_line);
    }

    void End(std::size_t, bool, bool) override {}

private:
    std::string m_text;
};

} // namespace

std::unique_ptr<Mode> MakeHtmlMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<HtmlMode>(settings, sink);
}

} // namespace tavosql
