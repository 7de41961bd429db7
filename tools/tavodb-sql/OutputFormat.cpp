/*
 * Turns typed result rows into UTF-8 text and hands it to WriteOut. Begin resets the state of one
 * result, Add forms one row in m_line, and End closes what is still open; FirstRow runs inside the
 * first Add, so a result without rows prints no header. Delimited and JSON rows leave as soon as
 * they are formed, while the first table rows collect in m_held until FlushTable has measured
 * them. The appending helpers at the top render one value onto the end of the caller's string.
 * Write feeds ready-made text rows through the same three calls.
 */
#include "OutputFormat.h"

#include "Console.h"
#include "host_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tavosql {

namespace {

// Appends |text| as UTF-8.
void AppendUtf8(std::string& out, std::wstring_view text)
{
    // The loop header has no step: ASCII moves i by one, and NextCodePoint must move it past what
    // it read, which is two units for a surrogate pair where wchar_t has 16 bits.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned long>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            tavo_host::AppendUtf8(out, tavo_host::NextCodePoint(text, i));
        }
    }
}

void AppendHex(std::string& out, const char* format, unsigned long c)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(c));
    out += buffer;
}

// Appends a cell for the table to |out| and returns its display width:
// control characters spelled out (\n, \r, \t, \xHH), so that every cell
// stays on its line.
std::size_t AppendTableCell(std::string& out, std::wstring_view cell)
{
    // Counts screen columns, not bytes: a, tab, b is written as a\tb and counts four, while U+00E9
    // adds two bytes but one column.
    std::size_t width = 0;
    for (std::size_t i = 0; i < cell.size();) {
        const auto c = static_cast<unsigned long>(cell[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++width;
            ++i;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
            width += 2;
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendHex(out, "\\x%02X", c);
            width += 4;
            ++i;
        } else {
            const char32_t code = tavo_host::NextCodePoint(cell, i);
            tavo_host::AppendUtf8(out, code);
            // Below U+0300 every character takes one column.
            width += code < 0x300 ? 1 : tavo_host::DisplayWidth(code);
        }
    }
    return width;
}

// True when |cell| holds a character that csv quotes: , " CR LF. (A loop
// of its own: find_first_of searches the set once per character.)
bool NeedsCsvQuotes(std::wstring_view cell)
{
    for (const wchar_t c : cell)
        if (c == L',' || c == L'"' || c == L'\r' || c == L'\n')
            return true;
    return false;
}

void AppendCsv(std::string& out, std::wstring_view cell)
{
    if (!NeedsCsvQuotes(cell)) {
        AppendUtf8(out, cell);
        return;
    }
    out += '"';
    std::size_t start = 0;
    // Each pass copies up to and including a quote, then adds a second one: a"b gives a"" in the
    // loop and b after it, so the field reads "a""b".
    for (std::size_t quote = cell.find(L'"'); quote != std::wstring_view::npos; quote = cell.find(L'"', start)) {
        AppendUtf8(out, cell.substr(start, quote + 1 - start));
        out += '"';
        start = quote + 1;
    }
    AppendUtf8(out, cell.substr(start));
    out += '"';
}

void AppendTsv(std::string& out, std::wstring_view cell)
{
    std::size_t start = 0;
    // Plain characters only extend the current run; an escaped one first flushes the run before
    // it. For a, tab, b the cut at i = 1 writes a and \t, start becomes 2, and the tail after the
    // loop writes b. Cuts fall only on ASCII characters, so no surrogate pair is split between two
    // AppendUtf8 calls.
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char* escape = nullptr;
        switch (cell[i]) {
        case L'\t': escape = "\\t"; break;
        case L'\n': escape = "\\n"; break;
        case L'\r': escape = "\\r"; break;
        case L'\\': escape = "\\\\"; break;
        default: continue;
        }
        AppendUtf8(out, cell.substr(start, i - start));
        out += escape;
        start = i + 1;
    }
    AppendUtf8(out, cell.substr(start));
}

void AppendJsonString(std::string& out, std::wstring_view cell)
{
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const auto c = static_cast<unsigned long>(cell[i]);
        // Everything else, DEL and non-ASCII text included, goes out as plain UTF-8: JSON demands
        // escapes only for the quote, the backslash and characters below 0x20.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        AppendUtf8(out, cell.substr(start, i - start));
        start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: AppendHex(out, "\\u%04x", c);
        }
    }
    AppendUtf8(out, cell.substr(start));
    out += '"';
}

// A real as a JSON number: the shortest text that reads back as the same
// double, with ".0" when it would read as an integer; infinities as 1e999
// and -1e999, as the sqlite3 shell writes them (SQLite stores no NaN).
void AppendJsonReal(std::string& out, double value)
{
    if (std::isinf(value)) {
        out += value < 0 ? "-1e999" : "1e999";
        return;
    }
    char buffer[32];
    // to_chars ignores the locale and writes no terminator, hence the length taken from
    // result.ptr. 3.0 gives 3 and gets its .0 below, while 1e20 gives 1e+20 and stays, as the e
    // already marks a real.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

// A blob as a JSON string of its bytes in hexadecimal, as SQL's hex() writes them.
void AppendJsonBlob(std::string& out, const unsigned char* bytes, unsigned int size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out += '"';
    for (unsigned int i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    out += '"';
}

// The separator between two cells of a row, and the end of a row, in the
// delimited formats.
char Separator(Format format)
{
    return format == Format::Csv ? ',' : format == Format::List ? '|' : '\t';
}

const char* RowEnd(Format format)
{
    return format == Format::Csv ? "\r\n" : "\n";
}

} // namespace

void ResultWriter::Begin()
{
    m_open = true;
    m_rows = 0;
    m_jsonKeys.clear();
    m_held.clear();
    m_widths.clear();
    m_measured = false;
}

void ResultWriter::FirstRow(const Cells& cells, const std::vector<std::wstring>& names)
{
    switch (m_format) {
    case Format::Json:
        // Keys are escaped once per result and reused for each row. Add indexes m_jsonKeys by
        // column without a check, so no later row may have more cells than the first. A cell
        // beyond the names gets an empty key.
        for (std::size_t column = 0; column < cells.size(); ++column) {
            std::string key;
            AppendJsonString(key, column < names.size() ? std::wstring_view(names[column]) : std::wstring_view());
            m_jsonKeys.push_back(key + ':');
        }
        break;
    case Format::Table:
        // Done here and not in Begin, so that a result without rows leaves no stray blank line
        // between its neighbours.
        if (m_wroteTable)
            WriteOut("\n");
        m_wroteTable = true;
        if (Headers() && !names.empty()) {
            // The names become row 0 of m_held, so they count towards the column widths as data
            // does.
            m_held.emplace_back();
            for (const std::wstring& name : names)
                AddTableCells(m_held.back(), name);
        }
        break;
    case Format::List:
    case Format::Csv:
    case Format::Tsv:
        if (Headers() && !names.empty()) {
            m_line.clear();
            for (std::size_t column = 0; column < names.size(); ++column) {
                if (column > 0)
                    m_line += Separator(m_format);
                AppendDelimited(names[column]);
            }
            m_line += RowEnd(m_format);
            WriteOut(m_line);
        }
        break;
    }
}

void ResultWriter::Add(const Cells& cells, const std::vector<std::wstring>& names)
{
    if (m_rows == 0)
        FirstRow(cells, names);
    // Counted before the row is formed: the test for the opening bracket below, the limit in
    // TableRow and the header test in FlushTable expect m_rows to include the current row.
    ++m_rows;
    m_line.clear();
    switch (m_format) {
    case Format::Table:
        TableRow(cells);
        return;
    case Format::Json:
        // The line break before each object but the first: a row's line is
        // whole once the next row (or the end) comes, as in the sqlite3 shell.
        m_line += m_rows == 1 ? "[{" : ",\n{";
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (column > 0)
                m_line += ',';
            m_line += m_jsonKeys[column];
            AppendJson(cells[column]);
        }
        m_line += '}';
        break;
    case Format::List:
    case Format::Csv:
    case Format::Tsv:
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (column > 0)
                m_line += Separator(m_format);
            AppendDelimited(Text(cells[column]));
        }
        m_line += RowEnd(m_format);
        break;
    }
    WriteOut(m_line);
}

std::wstring_view ResultWriter::Text(const TAVO::Cell& cell)
{
    // The returned view borrows from the cell, from m_nullText or, for a blob, from m_blobText,
    // which the next blob overwrites; use it before calling Text again.
    switch (cell.type) {
    case TAVO::ValueType::Null:
        return m_nullText;
    case TAVO::ValueType::Text:
        return std::wstring_view(cell.text, cell.size);
    case TAVO::ValueType::Blob: {
        // As text, up to the first zero byte (as SQLite's own text of a blob reads).
        const void* zero = std::memchr(cell.bytes, 0, cell.size);
        const std::size_t size = zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - cell.bytes)
                                                 : cell.size;
        m_blobText = tavo_host::FromUtf8(std::string_view(reinterpret_cast<const char*>(cell.bytes), size));
        return m_blobText;
    }
    case TAVO::ValueType::Integer:
    case TAVO::ValueType::Real:
        break;
    }
    return cell.text;
}

void ResultWriter::AppendDelimited(std::wstring_view text)
{
    if (m_format == Format::Csv)
        AppendCsv(m_line, text);
    else if (m_format == Format::Tsv)
        AppendTsv(m_line, text);
    else
        AppendUtf8(m_line, text);
}

void ResultWriter::AppendJson(const TAVO::Cell& cell)
{
    switch (cell.type) {
    case TAVO::ValueType::Null:
        m_line += "null";
        break;
    case TAVO::ValueType::Integer:
        for (const wchar_t* digit = cell.text; *digit != L'\0'; ++digit)
            m_line += static_cast<char>(*digit);
        break;
    case TAVO::ValueType::Real:
        AppendJsonReal(m_line, cell.real);
        break;
    case TAVO::ValueType::Text:
        AppendJsonString(m_line, std::wstring_view(cell.text, cell.size));
        break;
    case TAVO::ValueType::Blob:
        AppendJsonBlob(m_line, cell.bytes, cell.size);
        break;
    }
}

void ResultWriter::AddTableCells(std::vector<TableCell>& row, const std::wstring& cell)
{
    TableCell out;
    out.width = AppendTableCell(out.text, cell);
    row.push_back(std::move(out));
}

void ResultWriter::TableRow(const Cells& cells)
{
    if (m_measured) {
        // Straight into the line, each cell padded to its column's width.
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const std::size_t width = AppendTableCell(m_line, Text(cells[column]));
            if (column + 1 < cells.size()) {
                const std::size_t wanted = column < m_widths.size() ? m_widths[column] : 0;
                // In a column 5 wide, a cell of 3 gets 4 spaces and a cell of 7 the minimum of 2.
                // Comparing first keeps the unsigned difference from wrapping. WriteTableRow pads
                // by the same rule; if the two differed, streamed rows would not line up with held
                // ones.
                m_line.append(wanted > width ? wanted - width + 2 : 2, ' ');
            }
        }
        m_line += '\n';
        WriteOut(m_line);
        return;
    }
    std::vector<TableCell> row;
    row.reserve(cells.size());
    for (const TAVO::Cell& cell : cells) {
        TableCell out;
        out.width = AppendTableCell(out.text, Text(cell));
        row.push_back(std::move(out));
    }
    m_held.push_back(std::move(row));
    // Row 1000 is itself held and measured; row 1001 is the first to stream.
    if (m_rows == kMeasuredRows)
        FlushTable();
}

void ResultWriter::FlushTable()
{
    for (const auto& row : m_held) {
        if (m_widths.size() < row.size())
            m_widths.resize(row.size(), 0);
        for (std::size_t column = 0; column < row.size(); ++column)
            m_widths[column] = std::max(m_widths[column], row[column].width);
    }
    m_measured = true;
    // No data row has left m_held yet, so one row more than m_rows must be the header: 3 rows and
    // a header make 4 > 3. Headers() alone would not do, as FirstRow holds no header when names is
    // empty, and the dashes would then follow the first data row.
    const bool header = Headers() && !m_held.empty() && m_held.size() > m_rows;
    for (std::size_t r = 0; r < m_held.size(); ++r) {
        WriteTableRow(m_held[r]);
        if (r == 0 && header) {
            std::vector<TableCell> dashes(m_held[0].size());
            for (std::size_t column = 0; column < dashes.size(); ++column) {
                dashes[column].text.assign(m_widths[column], '-');
                dashes[column].width = m_widths[column];
            }
            WriteTableRow(dashes);
        }
    }
    m_held.clear();
}

void ResultWriter::WriteTableRow(const std::vector<TableCell>& row)
{
    m_line.clear();
    for (std::size_t column = 0; column < row.size(); ++column) {
        m_line += row[column].text;
        if (column + 1 < row.size()) {
            const std::size_t width = column < m_widths.size() ? m_widths[column] : 0;
            m_line.append(width > row[column].width ? width - row[column].width + 2 : 2, ' ');
        }
    }
    m_line += '\n';
    WriteOut(m_line);
}

void ResultWriter::End(bool ran, bool columns)
{
    if (!m_open)
        return;
    m_open = false;
    // Add leaves the last object without a line break, so the bracket lands right after its brace.
    // A table not yet measured has fewer than 1000 rows, all still held, and is written now.
    if (m_format == Format::Json && m_rows > 0)
        WriteOut("]\n");
    else if (m_format == Format::Json && ran && columns)
        WriteOut("[]\n");
    else if (m_format == Format::Table && !m_measured && m_rows > 0)
        FlushTable();
    m_held.clear();
    m_jsonKeys.clear();
}

void ResultWriter::Write(const std::vector<Row>& rows, const std::vector<std::wstring>& names, bool ran)
{
    Begin();
    Cells cells;
    for (const Row& row : rows) {
        // The cells point into row, which outlives the Add call. All are typed as Text, so json
        // quotes even numbers, 5 as "5", and the null text is not used.
        cells.clear();
        for (const std::wstring& cell : row)
            cells.push_back(TAVO::Cell{TAVO::ValueType::Text, 0, 0.0, cell.c_str(), nullptr,
                                       static_cast<unsigned int>(cell.size())});
        Add(cells, names);
    }
    End(ran, !names.empty());
}

} // namespace tavosql
