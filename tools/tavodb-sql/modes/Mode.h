// The output modes: one interface, a file per family, and the table that
// names them (ModeTable.cpp). Adding a mode: a class in its family's file,
// a maker in that family's header and a row in the table.
#ifndef TAVODB_SQL_MODES_MODE_H
#define TAVODB_SQL_MODES_MODE_H

#include "TAVODB.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavosql {

// One row as ForEachTypedRow hands it over.
using Cells = std::vector<TAVO::Cell>;

// The settings every mode reads while it writes (changed by options and dot
// commands between statements). Texts are UTF-8.
struct OutputSettings
{
    bool headers = false;        // the column names before the first row
    std::string nullText;        // what NULL prints as
    std::string colSeparator;    // list, csv, quote, ascii: between two cells
    std::string rowSeparator;    // list, csv, quote, ascii, line: after a row
    std::vector<int> widths;     // column, box, table, markdown: .width (0: by the rows; < 0: right-aligned)
    std::string insertTable;     // insert: the table's name, quoted where it needs it
};

// Where a mode's bytes go (standard output, or the file of .output/.once).
using Sink = void (*)(const std::string& bytes);

// One output mode. For each result: Header once with the first row (the
// column names, UTF-8), Row per row, then End (also after a failure: what
// arrived is written). A mode object lives from one .mode to the next, so
// that it may part two results (the aligned table's blank line).
class Mode
{
public:
    Mode(const OutputSettings& settings, Sink sink) : m_settings(settings), m_sink(sink) {}
    virtual ~Mode() = default;
    Mode(const Mode&) = delete;
    Mode& operator=(const Mode&) = delete;

    virtual void Header(const std::vector<std::string>& names) = 0;
    virtual void Row(const Cells& cells) = 0;
    // |rows|: how many rows came; |ran|: the statement ran to its end;
    // |columns|: it has result columns.
    virtual void End(std::size_t rows, bool ran, bool columns) = 0;

protected:
    void Write(const std::string& bytes) const { m_sink(bytes); }

    // The header of the delimited modes, written only with headers on: the
    // names in one line, each put into m_line by |append|, |separator|
    // between two, |end| after the last.
    template <typename Append>
    void WriteHeaderLine(const std::vector<std::string>& names, std::string_view separator, std::string_view end,
                         Append append)
    {
        if (!m_settings.headers)
            return;
        m_line.clear();
        for (std::size_t column = 0; column < names.size(); ++column) {
            if (column > 0)
                m_line += separator;
            append(names[column]);
        }
        m_line += end;
        Write(m_line);
    }

    const OutputSettings& m_settings;
    std::string m_line;  // the row being formed

private:
    Sink m_sink;
};

using ModeMaker = std::unique_ptr<Mode> (*)(const OutputSettings& settings, Sink sink);

} // namespace tavosql

#endif // TAVODB_SQL_MODES_MODE_H
