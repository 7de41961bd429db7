// Interrupt, from any thread, and the publication of what it reads: the
// connection object and its SQLite handle change only under HandleLock.
#include "TAVODB.h"

#include "core/ProcessLocks.h"
#include "core/TAVODBConnection.h"

#include <sqlite3.h>

void CTAVODBOperation::Interrupt()
{
    // Under the lock the handle cannot be closed (CloseDB lets go of it
    // under the lock first), nor the connection object be made half-way.
    const std::lock_guard<std::mutex> lock(tavodb::HandleLock());
    if (m_pConnection != nullptr && m_pConnection->Handle() != nullptr)
        sqlite3_interrupt(m_pConnection->Handle());
}

void CTAVODBConnection::SetHandle(sqlite3* db)
{
    const std::lock_guard<std::mutex> lock(tavodb::HandleLock());
    m_pDB = db;
}

namespace tavodb {

void PublishConnection(CTAVODBConnection*& field, CTAVODBConnection* connection)
{
    const std::lock_guard<std::mutex> lock(HandleLock());
    field = connection;
}

} // namespace tavodb
