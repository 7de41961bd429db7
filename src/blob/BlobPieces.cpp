// Blobs in pieces: the size of one cell, and a range of its bytes read or
// written in place through SQLite's incremental blob I/O, without the whole
// value ever in memory. A write never changes the value's size (SQLite's
// rule). Each call opens the cell, moves its bytes and closes it: outside a
// transaction a write is committed when the handle closes.
#include "blob/BlobCell.h"

#include "core/TAVODBConnection.h"

#include <climits>

namespace {

using tavodb::BlobHandle;
using tavodb::CellAddress;
using tavodb::CellNames;

// Opens |cell| on |connection| for reading or writing; false with SQLite's
// code and message when it cannot be opened (no such table, column or row, a
// cell that is neither blob nor text, a read-only database, ...).
bool OpenCell(CTAVODBConnection& connection, const CellAddress& cell, bool write, BlobHandle& blob)
{
    CellNames names;
    if (!names.Take(connection, cell))
        return false;
    const int code = blob.Open(connection.Handle(), names, cell.rowid, write);
    return code == SQLITE_OK || connection.FailWithSQLiteMessage(code);
}

// False with code 1 unless the |count| bytes at |offset| lie inside a value
// of |size| bytes. SQLite counts in int: a range beyond INT_MAX is past the
// end of any value.
bool CheckRange(CTAVODBConnection& connection, int size, unsigned int offset, unsigned int count)
{
    if (static_cast<unsigned long long>(offset) + count > static_cast<unsigned long long>(size))
        return connection.Fail(SQLITE_ERROR, L"the range reaches past the end of the value");
    return true;
}

bool GetSize(CTAVODBConnection& connection, const CellAddress& cell, unsigned int& size)
{
    BlobHandle blob;
    if (!OpenCell(connection, cell, false, blob))
        return false;
    size = static_cast<unsigned int>(sqlite3_blob_bytes(blob.Get()));
    return true;
}

bool ReadRange(CTAVODBConnection& connection, const CellAddress& cell, unsigned int offset, void* into,
               unsigned int count)
{
    BlobHandle blob;
    if (!OpenCell(connection, cell, false, blob))
        return false;
    if (!CheckRange(connection, sqlite3_blob_bytes(blob.Get()), offset, count))
        return false;
    if (count == 0)
        return true;  // nothing to read, and |into| may be null
    if (into == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"the buffer is null");
    const int code =
        sqlite3_blob_read(blob.Get(), into, static_cast<int>(count), static_cast<int>(offset)) & 0xFF;
    return code == SQLITE_OK || connection.FailWithSQLiteMessage(code);
}

bool WriteRange(CTAVODBConnection& connection, const CellAddress& cell, unsigned int offset, const void* from,
                unsigned int count)
{
    BlobHandle blob;
    if (!OpenCell(connection, cell, true, blob))
        return false;
    if (!CheckRange(connection, sqlite3_blob_bytes(blob.Get()), offset, count))
        return false;
    if (count > 0 && from == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"the buffer is null");
    if (count > 0) {
        const int code =
            sqlite3_blob_write(blob.Get(), from, static_cast<int>(count), static_cast<int>(offset)) & 0xFF;
        if (code != SQLITE_OK)
            return connection.FailWithSQLiteMessage(code);
    }
    // Outside a transaction the close commits: its failure is the write's.
    const int code = blob.Close();
    return code == SQLITE_OK || connection.FailWithSQLiteMessage(code);
}

} // namespace

bool CTAVODBOperation::GetBlobSize(const std::wstring& table, const std::wstring& column, long long rowid,
                                   unsigned int& size, const std::wstring& database)
{
    CTAVODBConnection* const connection = tavodb::QuietConnection(m_pConnection);
    return connection != nullptr && tavodb::RunQuietly(*connection, [&] {
               return GetSize(*connection, CellAddress{database, table, column, rowid}, size);
           });
}

bool CTAVODBOperation::ReadBlobRange(const std::wstring& table, const std::wstring& column, long long rowid,
                                     unsigned int offset, void* into, unsigned int count,
                                     const std::wstring& database)
{
    CTAVODBConnection* const connection = tavodb::QuietConnection(m_pConnection);
    return connection != nullptr && tavodb::RunQuietly(*connection, [&] {
               return ReadRange(*connection, CellAddress{database, table, column, rowid}, offset, into, count);
           });
}

bool CTAVODBOperation::WriteBlobRange(const std::wstring& table, const std::wstring& column, long long rowid,
                                      unsigned int offset, const void* from, unsigned int count,
                                      const std::wstring& database)
{
    CTAVODBConnection* const connection = tavodb::QuietConnection(m_pConnection);
    return connection != nullptr && tavodb::RunQuietly(*connection, [&] {
               return WriteRange(*connection, CellAddress{database, table, column, rowid}, offset, from, count);
           });
}
