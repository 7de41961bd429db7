// The results of a run's statements in the chosen mode (modes/), written
// as they arrive, with the settings that options and dot commands change.
#ifndef TAVODB_SQL_RESULTWRITER_H
#define TAVODB_SQL_RESULTWRITER_H

#include "modes/Mode.h"
#include "modes/ModeTable.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tavosql {

using Row = std::vector<std::wstring>;

class ResultWriter
{
public:
    ResultWriter();

    // One result: Begin, then Add per row, then End (also after a failure:
    // what arrived is written).
    void Begin();
    // |names| are the statement's column names, read once, with the first row.
    void Add(const Cells& cells, const std::vector<std::wstring>& names);
    // |ran|: the statement ran to its end; |columns|: it has result columns.
    void End(bool ran = true, bool columns = true);

    // A whole result at once (the keyed container's rows, all texts).
    void Write(const std::vector<Row>& rows, const std::vector<std::wstring>& names, bool ran);

    Format GetFormat() const { return m_format; }
    // Chooses |format| as .mode does: its separators, and headers on for
    // column where they have not been set. |table|: insert's table name.
    void SetMode(Format format, const std::wstring& table = L"table");
    // Chooses |format| and nothing else (the -MODE options of sqlite3).
    void SetFormatOnly(Format format);
    bool Headers() const;
    void SetHeaders(bool on);
    OutputSettings& Settings() { return m_settings; }
    const OutputSettings& Settings() const { return m_settings; }

private:
    void MakeMode();

    Format m_format = Format::Aligned;
    int m_headers = -1;  // -1: not set (on for aligned)
    OutputSettings m_settings;
    std::unique_ptr<Mode> m_mode;
    bool m_open = false;
    std::size_t m_rows = 0;
    std::vector<std::string> m_names;
};

} // namespace tavosql

#endif // TAVODB_SQL_RESULTWRITER_H
