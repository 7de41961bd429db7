#include "OutputFormat.h"

#include "Console.h"
#include "host_text.h"

#include <algorithm>
#include <cstdio>

namespace tavosql {

namespace {

std::string HexEscape(char32_t c)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
    return buffer;
}

// A cell for the table: control characters spelled out, so that every cell
// stays on its line.
std::wstring TableCell(const std::wstring& cell)
{
    std::wstring out;
    for (const wchar_t c : cell) {
        if (c == L'\n')
            out += L"\\n";
        else if (c == L'\r')
            out += L"\\r";
        else if (c == L'\t')
            out += L"\\t";
        else if (static_cast<unsigned long>(c) < 0x20 || c == 0x7F)
            out += tavo_host::FromUtf8(HexEscape(static_cast<char32_t>(c)));
        else
            out += c;
    }
    return out;
}

std::string Table(const std::vector<Row>& rows)
{
    std::vector<std::vector<std::wstring>> cells;
    std::vector<std::size_t> widths;
    for (const Row& row : rows) {
        cells.emplace_back();
        for (std::size_t column = 0; column < row.size(); ++column) {
            cells.back().push_back(TableCell(row[column]));
            if (widths.size() <= column)
                widths.push_back(0);
            widths[column] = std::max(widths[column], tavo_host::DisplayWidth(cells.back().back()));
        }
    }
    std::string out;
    for (const auto& row : cells) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            out += tavo_host::ToUtf8(row[column]);
            if (column + 1 < row.size())
                out.append(widths[column] - tavo_host::DisplayWidth(row[column]) + 2, ' ');
        }
        out += '\n';
    }
    return out;
}

std::string CsvField(const std::wstring& cell)
{
    const std::string text = tavo_host::ToUtf8(cell);
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::string TsvField(const std::wstring& cell)
{
    std::string out;
    for (const char c : tavo_host::ToUtf8(cell)) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

std::string JsonString(const std::wstring& cell)
{
    std::string out = "\"";
    for (const char c : tavo_host::ToUtf8(cell)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

// Each row's fields joined by |separator|, each line ended by |lineEnd|.
template <typename Field>
std::string Delimited(const std::vector<Row>& rows, char separator, const char* lineEnd, Field field)
{
    std::string out;
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (column > 0)
                out += separator;
            out += field(row[column]);
        }
        out += lineEnd;
    }
    return out;
}

std::string Json(const std::vector<Row>& rows)
{
    std::string out = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += r > 0 ? ",[" : "[";
        for (std::size_t column = 0; column < rows[r].size(); ++column) {
            if (column > 0)
                out += ',';
            out += JsonString(rows[r][column]);
        }
        out += ']';
    }
    return out + "]\n";
}

} // namespace

std::string FormatRows(Format format, const std::vector<Row>& rows)
{
    switch (format) {
    case Format::Csv: return Delimited(rows, ',', "\r\n", CsvField);
    case Format::Tsv: return Delimited(rows, '\t', "\n", TsvField);
    case Format::Json: return Json(rows);
    case Format::Table: break;
    }
    return Table(rows);
}

void ResultWriter::Write(const std::vector<Row>& rows, const Row& columnNames)
{
    if (m_format == Format::Table) {
        if (rows.empty())
            return;
        if (m_wroteTable)
            WriteOut("\n");
        m_wroteTable = true;
    }
    if (m_headers && !columnNames.empty() && m_format != Format::Json) {
        std::vector<Row> withHeader;
        withHeader.reserve(rows.size() + 1);
        withHeader.push_back(columnNames);
        withHeader.insert(withHeader.end(), rows.begin(), rows.end());
        WriteOut(FormatRows(m_format, withHeader));
        return;
    }
    WriteOut(FormatRows(m_format, rows));
}

} // namespace tavosql
