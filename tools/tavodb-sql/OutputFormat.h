// The rows of each statement as text in the chosen output format (UTF-8),
// written as they arrive.
#ifndef TAVODB_SQL_OUTPUTFORMAT_H
#define TAVODB_SQL_OUTPUTFORMAT_H

#include "Options.h"
#include "TAVODB.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavosql {

using Row = std::vector<std::wstring>;
// One row as ForEachTypedRow hands it over.
using Cells = std::vector<TAVO::Cell>;

// Writes the results of a run's statements one after another, row by row:
//  table  columns padded to the widest cell of the column (display width),
//         two spaces apart, the last cell of a row unpadded; control
//         characters escaped; with headers, the column names and a line of
//         dashes first; a blank line parts two results; nothing for no rows.
//         The widths are measured on the first kMeasuredRows rows, which are
//         held back until then; later rows stream, a wider cell pushing the
//         rest of its row out.
//  list   cells as they are, parted by '|'; nothing for no rows
//  csv    RFC 4180 records ended by CR LF; nothing for no rows
//  tsv    tab-separated lines, \t \n \r \\ escaped; nothing for no rows
//  json   an array of objects keyed by column name, one object per line
//         (the sqlite3 shell's layout): integers and reals as numbers, texts
//         as strings, a blob as a string of its bytes in hexadecimal, NULL
//         as null; "[]" for a query without rows, nothing for a statement
//         without result columns or a failed one without rows
// With headers on, table, list, csv and tsv give the column names as a row
// of their own before the first row. NULL prints as the null text (all but
// json); a blob as its bytes read as UTF-8 up to the first zero byte (json:
// all of its bytes, in hexadecimal).
class ResultWriter
{
public:
    static constexpr std::size_t kMeasuredRows = 1000;

    explicit ResultWriter(Format format) : m_format(format) {}

    // One result: Begin, then Add per row, then End (also after a failure:
    // what arrived is written, and json's array closed).
    void Begin();
    // |names| are the statement's column names, read once, with the first row.
    void Add(const Cells& cells, const std::vector<std::wstring>& names);
    // |ran|: the statement ran to its end (or was stopped by the writer's
    // caller); |columns|: it has result columns (json's "[]" for no rows).
    void End(bool ran = true, bool columns = true);
    bool InResult() const { return m_open; }

    // A whole result at once (the keyed container's rows, all texts); |ran|
    // as for End.
    void Write(const std::vector<Row>& rows, const std::vector<std::wstring>& names, bool ran);

    Format GetFormat() const { return m_format; }
    void SetFormat(Format format) { m_format = format; }
    // Headers: chosen, or by format (on for table only).
    bool Headers() const { return m_headers < 0 ? m_format == Format::Table : m_headers != 0; }
    void SetHeaders(bool on) { m_headers = on ? 1 : 0; }
    void SetHeadersByFormat() { m_headers = -1; }
    void SetNullText(const std::wstring& text) { m_nullText = text; }

private:
    struct TableCell
    {
        std::string text;  // UTF-8, control characters escaped
        std::size_t width = 0;
    };

    void FirstRow(const Cells& cells, const std::vector<std::wstring>& names);
    void TableRow(const Cells& cells);
    void AddTableCells(std::vector<TableCell>& row, const std::wstring& cell);
    void FlushTable();
    void WriteTableRow(const std::vector<TableCell>& row);
    // The text that |cell| prints as outside json.
    std::wstring_view Text(const TAVO::Cell& cell);
    void AppendDelimited(std::wstring_view text);
    void AppendJson(const TAVO::Cell& cell);

    Format m_format;
    int m_headers = -1;
    std::wstring m_nullText;
    bool m_wroteTable = false;  // a table result has been written: the next starts with a blank line

    // The open result.
    bool m_open = false;
    std::size_t m_rows = 0;
    std::vector<std::string> m_jsonKeys;        // each name as a JSON string, with its ':'
    std::vector<std::vector<TableCell>> m_held;  // table rows held back until the widths are known
    std::vector<std::size_t> m_widths;
    bool m_measured = false;
    std::string m_line;  // the row being formed
    std::wstring m_blobText;  // a blob's bytes as text, for Text()
};

} // namespace tavosql

#endif // TAVODB_SQL_OUTPUTFORMAT_H
