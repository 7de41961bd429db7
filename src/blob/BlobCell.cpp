#include "blob/BlobCell.h"

#include "core/ProcessLocks.h"
#include "core/TAVODBConnection.h"
#include "text/TextConversion.h"

namespace tavodb {

namespace {

// The UTF-8 form of |name| in |out|; false (with the reason recorded) for a
// name holding a NUL or no memory.
bool Convert(CTAVODBConnection& connection, const std::wstring& name, std::unique_ptr<char[]>& out)
{
    if (name.find(L'\0') != std::wstring::npos)
        return connection.Fail(SQLITE_MISUSE, L"a name of the cell holds a NUL character");
    out.reset(CopyToUTF8(name.c_str()));
    return out != nullptr || FailForMemory(connection);
}

} // namespace

bool CellNames::Take(CTAVODBConnection& connection, const CellAddress& cell)
{
    connection.Error().Clear();
    if (connection.Handle() == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"no database is open");
    return Convert(connection, cell.database, m_pDatabase) && Convert(connection, cell.table, m_pTable) &&
           Convert(connection, cell.column, m_pColumn);
}

int BlobHandle::Open(sqlite3* db, const CellNames& names, long long rowid, bool write)
{
    sqlite3_blob_close(m_pBlob);
    m_pBlob = nullptr;
    return sqlite3_blob_open(db, names.Database(), names.Table(), names.Column(), rowid, write ? 1 : 0, &m_pBlob) &
           0xFF;
}

CTAVODBConnection* QuietConnection(CTAVODBConnection*& field) noexcept
{
    try {
        if (field == nullptr)
            PublishConnection(field, new (std::nothrow) CTAVODBConnection);
    } catch (...) {
        // no object: the member's plain false
    }
    return field;
}

bool FailForMemory(CTAVODBConnection& connection) noexcept
{
    connection.Error().code = SQLITE_NOMEM;
    connection.Error().message.clear();
    connection.Error().offset = -1;
    return false;
}

} // namespace tavodb
