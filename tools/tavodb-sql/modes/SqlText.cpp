// The modes that write SQL text, as the sqlite3 shell does: insert (an
// INSERT statement per row) and quote (the values as SQL literals).
#include "Mode.h"
#include "ModeText.h"
#include "commands/SqlLiterals.h"
#include "commands/SqlText.h"

#include <sqlite3.h>

namespace tavosql {

namespace {

// 'text' with its quotes doubled.
void AppendQuoted(std::string& out, const std::string& text)
{
    out += '\'';
    for (const char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += '\'';
}

// A real as SQLite's printf writes it with "%!.20g".
void AppendReal20(std::string& out, double value)
{
    char buffer[50];
    sqlite3_snprintf(sizeof buffer, buffer, "%!.20g", value);
    out += buffer;
}

// The value of |cell| as an SQL literal; |insert| chooses the insert mode's
// spellings (.dump's: one line per text, reals that read back exactly), else
// the quote mode's. A text ends at its first NUL, as the sqlite3 shell
// reads it in these modes.
void AppendLiteral(std::string& out, const TAVO::Cell& cell, bool insert, std::string& scratch)
{
    switch (cell.type) {
    case TAVO::ValueType::Null:
        out += "NULL";
        return;
    case TAVO::ValueType::Integer:
        AppendShown(out, cell, std::string());
        return;
    case TAVO::ValueType::Real:
        if (insert)
            AppendRealLiteral(out, cell.real);
        else
            AppendReal20(out, cell.real);
        return;
    case TAVO::ValueType::Blob:
        AppendBlobLiteral(out, cell.bytes, cell.size);
        return;
    case TAVO::ValueType::Text:
        break;
    }
    scratch.clear();
    AppendShown(scratch, cell, std::string());
    if (insert)
        AppendTextLiteral(out, scratch);
    else
        AppendQuoted(out, scratch);
}

// INSERT INTO table[(names)] VALUES(...); per row, the names with headers on.
class InsertMode : public Mode
{
public:
    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        m_start = "INSERT INTO " + m_settings.insertTable;
        if (m_settings.headers) {
            m_start += '(';
            for (std::size_t column = 0; column < names.size(); ++column) {
                if (column > 0)
                    m_start += ',';
                m_start += QuotedName(names[column]);
            }
            m_start += ')';
        }
    }

    void Row(const Cells& cells) override
    {
        m_line = m_start;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            m_line += column > 0 ? "," : " VALUES(";
            AppendLiteral(m_line, cells[column], true, m_scratch);
        }
        m_line += ");\n";
        Write(m_line);
    }

    void End(std::size_t, bool, bool) override {}

private:
    std::string m_start;
    std::string m_scratch;
};

// The values as SQL literals parted by the column separator, the names as
// text literals with headers on.
class QuoteMode : public Mode
{
public:
    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        WriteHeaderLine(names, m_settings.colSeparator, m_settings.rowSeparator,
                        [this](const std::string& name) { AppendQuoted(m_line, name); });
    }

    void Row(const Cells& cells) override
    {
        m_line.clear();
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (column > 0)
                m_line += m_settings.colSeparator;
            AppendLiteral(m_line, cells[column], false, m_scratch);
        }
        m_line += m_settings.rowSeparator;
        Write(m_line);
    }

    void End(std::size_t, bool, bool) override {}

private:
    std::string m_scratch;
};

} // namespace

std::unique_ptr<Mode> MakeInsertMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<InsertMode>(settings, sink);
}

std::unique_ptr<Mode> MakeQuoteMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<QuoteMode>(settings, sink);
}

} // namespace tavosql
