// The modes that write SQL text, as the sqlite3 shell does: insert (an
// INSERT statement per row) and quote (the values as SQL literals).
#include "Mode.h"
#include "ModeText.h"
#include "commands/SqlText.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>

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

// A spelling of a line break that |text| does not hold, for replace().
std::string Unused(const std::string& text, const char* first, const char* second)
{
    if (text.find(first) == std::string::npos)
        return first;
    if (text.find(second) == std::string::npos)
        return second;
    for (unsigned i = 0;; ++i) {
        const std::string candidate = "(" + std::string(first) + std::to_string(i) + ")";
        if (text.find(candidate) == std::string::npos)
            return candidate;
    }
}

// A text literal whose LFs and CRs are spelled out and put back by
// replace(), so that each statement stays on one line.
void AppendEscapedQuoted(std::string& out, const std::string& text)
{
    const bool lf = text.find('\n') != std::string::npos;
    const bool cr = text.find('\r') != std::string::npos;
    if (!lf && !cr) {
        AppendQuoted(out, text);
        return;
    }
    const std::string lfName = lf ? Unused(text, "\\n", "\\012") : std::string();
    const std::string crName = cr ? Unused(text, "\\r", "\\015") : std::string();
    if (lf)
        out += "replace(";
    if (cr)
        out += "replace(";
    out += '\'';
    for (const char c : text) {
        if (c == '\n')
            out += lfName;
        else if (c == '\r')
            out += crName;
        else
            out += c;
        if (c == '\'')
            out += '\'';
    }
    out += '\'';
    if (cr)
        out += ",'" + crName + "',char(13))";
    if (lf)
        out += ",'" + lfName + "',char(10))";
}

void AppendHexBlob(std::string& out, const TAVO::Cell& cell)
{
    static const char kDigits[] = "0123456789abcdef";
    out += "X'";
    for (unsigned int i = 0; i < cell.size; ++i) {
        out += kDigits[cell.bytes[i] >> 4];
        out += kDigits[cell.bytes[i] & 0x0F];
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
// spellings (one line per text, reals that read back exactly).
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
        if (!insert) {
            AppendReal20(out, cell.real);
        } else if (std::isinf(cell.real)) {
            out += cell.real < 0 ? "-1e999" : "1e999";
        } else if (cell.real >= -9223372036854775808.0 && cell.real < 9223372036854775808.0 &&
                   cell.real == static_cast<double>(static_cast<long long>(cell.real))) {
            out += std::to_string(static_cast<long long>(cell.real)) + ".0";
        } else {
            AppendReal20(out, cell.real);
        }
        return;
    case TAVO::ValueType::Blob:
        AppendHexBlob(out, cell);
        return;
    case TAVO::ValueType::Text:
        break;
    }
    scratch.clear();
    AppendShown(scratch, cell, std::string());
    if (insert)
        AppendEscapedQuoted(out, scratch);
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
        if (!m_settings.headers)
            return;
        m_line.clear();
        for (std::size_t column = 0; column < names.size(); ++column) {
            if (column > 0)
                m_line += m_settings.colSeparator;
            AppendQuoted(m_line, names[column]);
        }
        m_line += m_settings.rowSeparator;
        Write(m_line);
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
