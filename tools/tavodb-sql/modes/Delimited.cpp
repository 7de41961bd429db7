// The delimited modes: list (and tabs and ascii, which are list with other
// separators), csv as the sqlite3 shell writes it, and tsv with escapes.
#include "Mode.h"
#include "ModeText.h"

#include <cstring>

namespace tavosql {

namespace {

// Cells as they are, parted by the column separator, each row ended by the
// row separator; the header the same way.
class ListMode : public Mode
{
public:
    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        WriteHeaderLine(names, m_settings.colSeparator, m_settings.rowSeparator,
                        [this](const std::string& name) { m_line += name; });
    }

    void Row(const Cells& cells) override
    {
        m_line.clear();
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (column > 0)
                m_line += m_settings.colSeparator;
            AppendShown(m_line, cells[column], m_settings.nullText);
        }
        m_line += m_settings.rowSeparator;
        Write(m_line);
    }

    void End(std::size_t, bool, bool) override {}
};

// The bytes the sqlite3 shell quotes in csv: control characters, the
// blank, '"', '\'', DEL and every byte of a character beyond ASCII.
bool NeedsQuotes(unsigned char c)
{
    return c < 0x21 || c == '"' || c == '\'' || c >= 0x7F;
}

// As the sqlite3 shell writes csv: a text is quoted (its quotes doubled)
// when it is empty, holds a byte of NeedsQuotes or the column separator;
// NULL is the null text as it is.
class CsvMode : public Mode
{
public:
    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        WriteHeaderLine(names, m_settings.colSeparator, m_settings.rowSeparator, [this](const std::string& name) {
            const std::size_t start = m_line.size();
            m_line += name;
            Quote(start);
        });
    }

    void Row(const Cells& cells) override
    {
        m_line.clear();
        // A number's digits, sign, point and exponent need no quotes, unless
        // the separator holds one of them.
        const bool numbersPlain =
            m_settings.colSeparator.find_first_of("0123456789+-.eEinfINF") == std::string::npos;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (column > 0)
                m_line += m_settings.colSeparator;
            const std::size_t start = m_line.size();
            const TAVO::ValueType type = cells[column].type;
            if (AppendShown(m_line, cells[column], m_settings.nullText) &&
                !(numbersPlain && (type == TAVO::ValueType::Integer || type == TAVO::ValueType::Real)))
                Quote(start);
        }
        m_line += m_settings.rowSeparator;
        Write(m_line);
    }

    void End(std::size_t, bool, bool) override {}

private:
    // Quotes the field that begins at |start| of the line, where it needs it.
    void Quote(std::size_t start)
    {
        bool quote = start == m_line.size();
        for (std::size_t i = start; i < m_line.size() && !quote; ++i)
            quote = NeedsQuotes(static_cast<unsigned char>(m_line[i]));
        const std::string& separator = m_settings.colSeparator;
        if (!quote && !separator.empty())
            quote = m_line.find(separator, start) != std::string::npos;
        if (!quote)
            return;
        m_field.assign(m_line, start, std::string::npos);
        m_line.resize(start);
        m_line += '"';
        for (const char c : m_field) {
            m_line += c;
            if (c == '"')
                m_line += '"';
        }
        m_line += '"';
    }

    std::string m_field;
};

// Tab-separated lines with tab, LF, CR and backslash escaped, so that each
// row stays one line.
class TsvMode : public Mode
{
public:
    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        WriteHeaderLine(names, "\t", "\n", [this](const std::string& name) { Escape(name); });
    }

    void Row(const Cells& cells) override
    {
        m_line.clear();
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (column > 0)
                m_line += '\t';
            m_text.clear();
            AppendShown(m_text, cells[column], m_settings.nullText);
            Escape(m_text);
        }
        m_line += '\n';
        Write(m_line);
    }

    void End(std::size_t, bool, bool) override {}

private:
    void Escape(const std::string& text)
    {
        for (const char c : text) {
            switch (c) {
            case '\t': m_line += "\\t"; break;
            case '\n': m_line += "\\n"; break;
            case '\r': m_line += "\\r"; break;
            case '\\': m_line += "\\\\"; break;
            default: m_line += c;
            }
        }
    }

    std::string m_text;
};

} // namespace

std::unique_ptr<Mode> MakeListMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<ListMode>(settings, sink);
}

std::unique_ptr<Mode> MakeCsvMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<CsvMode>(settings, sink);
}

std::unique_ptr<Mode> MakeTsvMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<TsvMode>(settings, sink);
}

} // namespace tavosql
