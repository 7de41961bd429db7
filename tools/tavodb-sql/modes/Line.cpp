// The line mode: one "name = value" line per cell, the names right-aligned
// to the longest (at least five bytes, as the sqlite3 shell pads them), the
// row separator between two rows.
#include "Mode.h"
#include "ModeText.h"

#include <algorithm>

namespace tavosql {

namespace {

class LineMode : public Mode
{
public:
    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        m_names = names;
        m_width = 5;
        for (const std::string& name : names)
            m_width = std::max(m_width, name.size());
        m_rows = 0;
    }

    void Row(const Cells& cells) override
    {
        m_line.clear();
        if (m_rows++ > 0)
            m_line += m_settings.rowSeparator;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const std::string& name = column < m_names.size() ? m_names[column] : std::string();
            m_line.append(m_width > name.size() ? m_width - name.size() : 0, ' ');
            m_line += name;
            m_line += " = ";
            AppendShown(m_line, cells[column], m_settings.nullText);
            m_line += m_settings.rowSeparator;
        }
        Write(m_line);
    }

    void End(std::size_t, bool, bool) override {}

private:
    std::vector<std::string> m_names;
    std::size_t m_width = 5;
    std::size_t m_rows = 0;
};

} // namespace

std::unique_ptr<Mode> MakeLineMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<LineMode>(settings, sink);
}

} // namespace tavosql
