// What the members that work on one cell through SQLite's incremental blob
// I/O share: the cell's address in UTF-8, an open blob handle that closes
// itself, and the way these members report (by result and last error
// alone: never a log entry, never an exception).
#ifndef TAVODB_BLOB_BLOBCELL_H
#define TAVODB_BLOB_BLOBCELL_H

#include "TAVODB.h"

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <new>
#include <string>

class CTAVODBConnection;

namespace tavodb {

// The cell at (database, table, column, rowid), as the host names it.
struct CellAddress
{
    const std::wstring& database;
    const std::wstring& table;
    const std::wstring& column;
    long long rowid;
};

// The names of a cell in UTF-8, as sqlite3_blob_open takes them.
class CellNames
{
public:
    // Converts |cell|'s names. On failure records the reason on |connection|
    // and returns false: no database open (21), a name holding a NUL
    // character (21: SQLite would see only the part before it), no memory (7).
    bool Take(CTAVODBConnection& connection, const CellAddress& cell);
    const char* Database() const { return m_pDatabase.get(); }
    const char* Table() const { return m_pTable.get(); }
    const char* Column() const { return m_pColumn.get(); }

private:
    std::unique_ptr<char[]> m_pDatabase;
    std::unique_ptr<char[]> m_pTable;
    std::unique_ptr<char[]> m_pColumn;
};

// An sqlite3_blob handle, closed when it goes out of scope unless Close()
// did already. Closing a handle opened for writing outside a transaction
// commits what was written; Close() returns what that commit gave.
class BlobHandle
{
public:
    BlobHandle() = default;
    ~BlobHandle() { sqlite3_blob_close(m_pBlob); }  // a null handle is a no-op
    BlobHandle(const BlobHandle&) = delete;
    BlobHandle& operator=(const BlobHandle&) = delete;

    // sqlite3_blob_open of the cell |names| / |rowid| on |db|, for reading
    // or (|write|) for writing: SQLite's primary code.
    int Open(sqlite3* db, const CellNames& names, long long rowid, bool write);
    sqlite3_blob* Get() const { return m_pBlob; }
    int Close()
    {
        sqlite3_blob* const blob = m_pBlob;
        m_pBlob = nullptr;
        return sqlite3_blob_close(blob) & 0xFF;
    }

private:
    sqlite3_blob* m_pBlob = nullptr;
};

// The size of the pieces in which the file members move a cell's bytes, and
// the most they hold at once: the one buffer they allocate.
constexpr unsigned int kFilePiece = 1u << 20;

// The connection object of a database object, made on first need without
// raising; null when none can be had (the member then returns a plain false).
CTAVODBConnection* QuietConnection(CTAVODBConnection*& field) noexcept;

// Runs |work| (a member's body, which returns its result) so that nothing is
// raised: a std::bad_alloc or any other exception from the library's own
// allocations becomes false with code 7 and no message.
template <typename Work>
bool RunQuietly(CTAVODBConnection& connection, Work&& work) noexcept;

// Records code 7 with no message (which takes no memory) and returns false.
bool FailForMemory(CTAVODBConnection& connection) noexcept;

template <typename Work>
bool RunQuietly(CTAVODBConnection& connection, Work&& work) noexcept
{
    try {
        return work();
    } catch (...) {
        return FailForMemory(connection);
    }
}

} // namespace tavodb

#endif // TAVODB_BLOB_BLOBCELL_H
