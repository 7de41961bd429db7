/*
 * Feeds result rows to a mode object that does the formatting and is built with WriteResult as its
 * output function. A change of format replaces that object, using the separators, table name and
 * header choice gathered in the shared settings. Begin resets the row count, the first Add sends
 * the header, and End passes on the final count; Write drives the same three for rows already
 * collected.
 */
#include "ResultWriter.h"

#include "Output.h"
#include "commands/SqlText.h"
#include "modes/ModeText.h"

namespace tavosql {

ResultWriter::ResultWriter()
{
    m_settings.colSeparator = "|";
    m_settings.rowSeparator = "\n";
    m_settings.insertTable = QuotedName("table");
    MakeMode();
}

void ResultWriter::MakeMode()
{
    // Headers() reads m_format, so the format must be set before this call.
    m_settings.headers = Headers();
    m_mode = ModeOf(m_format).make(m_settings, WriteResult);
}

void ResultWriter::SetMode(Format format, const std::wstring& table)
{
    const ModeEntry& entry = ModeOf(format);
    if (entry.colSeparator != nullptr)
        m_settings.colSeparator = entry.colSeparator;
    if (entry.rowSeparator != nullptr)
        m_settings.rowSeparator = entry.rowSeparator;
    // From -1, column mode stores 1, which later formats keep; aligned stores nothing, so its
    // headers do not carry over.
    if (entry.headersOn && m_headers < 0 && format != Format::Aligned)
        m_headers = 1;  // as the sqlite3 shell's .mode column does, until .headers says otherwise
    if (format == Format::Insert) {
        std::string name;
        AppendUtf8(name, table);
        m_settings.insertTable = QuotedName(name);
    }
    m_format = format;
    MakeMode();
}

void ResultWriter::SetFormatOnly(Format format)
{
    m_format = format;
    MakeMode();
}

bool ResultWriter::Headers() const
{
    return m_headers < 0 ? m_format == Format::Aligned : m_headers != 0;
}

void ResultWriter::SetHeaders(bool on)
{
    m_headers = on ? 1 : 0;
    m_settings.headers = on;
}

void ResultWriter::Begin()
{
    m_open = true;
    m_rows = 0;
    m_settings.headers = Headers();
}

void ResultWriter::Add(const Cells& cells, const std::vector<std::wstring>& names)
{
    if (m_rows++ == 0) {
        // Sized by the cells: with three cells and two names, the third header is empty.
        m_names.assign(cells.size(), std::string());
        for (std::size_t column = 0; column < cells.size() && column < names.size(); ++column) {
            m_names[column].clear();
            AppendUtf8(m_names[column], names[column]);
        }
        m_mode->Header(m_names);
    }
    m_mode->Row(cells);
}

void ResultWriter::End(bool ran, bool columns)
{
    // A second End without a new Begin writes nothing.
    if (!m_open)
        return;
    m_open = false;
    m_mode->End(m_rows, ran, columns);
}

void ResultWriter::Write(const std::vector<Row>& rows, const std::vector<std::wstring>& names, bool ran)
{
    Begin();
    Cells cells;
    for (const Row& row : rows) {
        cells.clear();
        // Each cell points into its row's string, so |rows| must stay unchanged until Add returns.
        for (const std::wstring& cell : row)
            cells.push_back(TAVO::Cell{TAVO::ValueType::Text, 0, 0.0, cell.c_str(), nullptr,
                                       static_cast<unsigned int>(cell.size())});
        Add(cells, names);
    }
    End(ran, !names.empty());
}

} // namespace tavosql
