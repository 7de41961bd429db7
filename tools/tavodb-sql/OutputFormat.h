// The rows of one statement as text in the chosen output format (UTF-8).
#ifndef TAVODB_SQL_OUTPUTFORMAT_H
#define TAVODB_SQL_OUTPUTFORMAT_H

#include "Options.h"

#include <string>
#include <vector>

namespace tavosql {

using Row = std::vector<std::wstring>;

// The text for |rows|, the result of one statement:
//  table  columns padded to the widest cell of the column (display width),
//         two spaces apart, the last cell of a row unpadded; control
//         characters escaped; nothing for no rows
//  csv    RFC 4180 records ended by CR LF; nothing for no rows
//  tsv    tab-separated lines, \t \n \r \\ escaped; nothing for no rows
//  json   one line: an array of arrays of strings ("[]" for no rows)
std::string FormatRows(Format format, const std::vector<Row>& rows);

// Writes the results of a run's statements one after another; in table
// format a blank line parts two results. With headers on, a statement's
// column names, when it has them, come first as a row of their own (table,
// csv and tsv).
class ResultWriter
{
public:
    explicit ResultWriter(Format format) : m_format(format) {}
    void Write(const std::vector<Row>& rows, const Row& columnNames = Row());

    Format GetFormat() const { return m_format; }
    void SetFormat(Format format) { m_format = format; }
    bool Headers() const { return m_headers; }
    void SetHeaders(bool on) { m_headers = on; }

private:
    Format m_format;
    bool m_headers = false;
    bool m_wroteTable = false;
};

} // namespace tavosql

#endif // TAVODB_SQL_OUTPUTFORMAT_H
