// The table, list and keyed reads: empty the container, then run the
// statement with the container's row callback.
#include "capture/RowCallbacks.h"
#include "core/TAVODBConnection.h"

#include <sqlite3.h>

void CTAVODBConnection::BeginRead()
{
    ClearColumnNames();
    m_bStatementStarted = false;  // the first statement of the text sets it
}

bool CTAVODBConnection::ReadTable(const std::wstring& sql)
{
    m_vTable.clear();
    BeginRead();
    ExecContext context{this, nullptr};
    return RunExec(sql, &tavodb::TableRowCallback, &context) == SQLITE_OK;
}

bool CTAVODBConnection::ReadList(const std::wstring& sql)
{
    m_lList.clear();
    BeginRead();
    ExecContext context{this, nullptr};
    return RunExec(sql, &tavodb::ListRowCallback, &context) == SQLITE_OK;
}

bool CTAVODBConnection::ReadMap(const std::wstring& sql)
{
    m_mMap.clear();
    BeginRead();
    ExecContext context{this, nullptr};
    return RunExec(sql, &tavodb::MapRowCallback, &context) == SQLITE_OK;
}
