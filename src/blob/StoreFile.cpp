// StoreFile: a whole file into the cell of an existing row, in pieces. The
// cell is set to zeroblob(size), then filled piece by piece through SQLite's
// incremental blob I/O, all inside one savepoint: whatever fails on the way
// (the file's read, memory, a full disk, the length limit) rolls the
// savepoint back, and the cell is what it was. The one buffer is a piece.
#include "blob/BlobCell.h"

#include "core/Statement.h"
#include "core/TAVODBConnection.h"
#include "platform/platform.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

using tavodb::BlobHandle;
using tavodb::CellAddress;
using tavodb::CellNames;
using tavodb::Statement;
namespace platform = tavodb::platform;

// The host's file open for reading, closed when it goes out of scope.
class SourceFile
{
public:
    SourceFile() = default;
    ~SourceFile()
    {
        if (m_pFile != nullptr)
            platform::PieceFiles().close(m_pFile);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool Open(const wchar_t* path, std::int64_t& size)
    {
        m_pFile = platform::PieceFiles().openForReading(path, &size);
        return m_pFile != nullptr;
    }
    // Fills |count| bytes at |into| from the file; false unless all of them
    // were there to read.
    bool ReadExactly(void* into, std::size_t count)
    {
        return platform::PieceFiles().read(m_pFile, into, count) == static_cast<std::int64_t>(count);
    }
    // True when the file holds no byte after those read.
    bool AtEnd()
    {
        unsigned char extra;
        return platform::PieceFiles().read(m_pFile, &extra, 1) == 0;
    }

private:
    void* m_pFile = nullptr;
};

// SQL text of an identifier: in double quotes, inner ones doubled.
std::string Quoted(const char* name)
{
    std::string out = "\"";
    for (const char* c = name; *c != '\0'; ++c) {
        out += *c;
        if (*c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

// The savepoint around the whole store. Its statements are compiled
// before it begins, so that ending it never needs a compile (which could
// fail for want of memory and leave the cell half written in an open
// transaction).
class StoreSavepoint
{
public:
    explicit StoreSavepoint(sqlite3* db) : m_pDB(db) {}
    ~StoreSavepoint() { RollBack(); }
    StoreSavepoint(const StoreSavepoint&) = delete;
    StoreSavepoint& operator=(const StoreSavepoint&) = delete;

    int Prepare()
    {
        int code = sqlite3_prepare_v2(m_pDB, "SAVEPOINT tavodb_store_file", -1, m_begin.Out(), nullptr);
        if (code == SQLITE_OK)
            code = sqlite3_prepare_v2(m_pDB, "ROLLBACK TO tavodb_store_file", -1, m_rollback.Out(), nullptr);
        if (code == SQLITE_OK)
            code = sqlite3_prepare_v2(m_pDB, "RELEASE tavodb_store_file", -1, m_release.Out(), nullptr);
        if (code == SQLITE_OK)
            code = sqlite3_prepare_v2(m_pDB, "ROLLBACK", -1, m_abandon.Out(), nullptr);
        return code & 0xFF;
    }
    int Begin()
    {
        m_bOwnTransaction = sqlite3_get_autocommit(m_pDB) != 0;
        const int code = Run(m_begin.Get());
        m_bOpen = code == SQLITE_OK;
        return code;
    }
    // Releases the savepoint, which commits when it began the transaction.
    // A release that fails (a full disk, an I/O error, a lock at commit)
    // leaves it to the rollback.
    int Release()
    {
        const int code = Run(m_release.Get());
        if (code == SQLITE_OK)
            m_bOpen = false;
        return code;
    }
    // Every blob handle must be closed before this: an open one makes
    // ROLLBACK TO and RELEASE fail.
    void RollBack()
    {
        if (!m_bOpen)
            return;
        m_bOpen = false;
        // A transaction the savepoint began is rolled back whole: releasing
        // the savepoint after ROLLBACK TO would be a commit, which needs
        // memory and the disk, the very things that may just have failed.
        // After SQLite has rolled back by itself (some failures make it),
        // the statements fail harmlessly.
        if (m_bOwnTransaction) {
            Run(m_abandon.Get());
        } else {
            Run(m_rollback.Get());
            Run(m_release.Get());
        }
    }

private:
    static int Run(sqlite3_stmt* statement)
    {
        const int step = sqlite3_step(statement);
        const int reset = sqlite3_reset(statement);
        return step == SQLITE_DONE ? SQLITE_OK : (reset != SQLITE_OK ? reset : step) & 0xFF;
    }

    sqlite3* m_pDB;
    Statement m_begin;
    Statement m_rollback;
    Statement m_release;
    Statement m_abandon;
    bool m_bOpen = false;
    bool m_bOwnTransaction = false;
};

// Which of SQLite's names for the rowid the table does not use for a column
// of its own, in |name|; false with the reason recorded when it cannot be
// told, or when the table uses all three.
bool FindRowidName(CTAVODBConnection& connection, const CellNames& names, const char*& name)
{
    static const char* const kNames[] = {"rowid", "_rowid_", "oid"};
    Statement columns;
    int code = sqlite3_prepare_v2(connection.Handle(),
                                  "SELECT 1 FROM pragma_table_xinfo(?1, ?2) WHERE name = ?3 COLLATE NOCASE", -1,
                                  columns.Out(), nullptr);
    if (code != SQLITE_OK)
        return connection.FailWithSQLiteMessage(code & 0xFF);
    for (const char* candidate : kNames) {
        sqlite3_bind_text(columns.Get(), 1, names.Table(), -1, SQLITE_STATIC);
        sqlite3_bind_text(columns.Get(), 2, names.Database(), -1, SQLITE_STATIC);
        sqlite3_bind_text(columns.Get(), 3, candidate, -1, SQLITE_STATIC);
        const int step = sqlite3_step(columns.Get());
        code = sqlite3_reset(columns.Get()) & 0xFF;
        if (step == SQLITE_DONE) {
            name = candidate;
            return true;
        }
        if (step != SQLITE_ROW)
            return connection.FailWithSQLiteMessage(code != SQLITE_OK ? code : step & 0xFF);
    }
    return connection.Fail(SQLITE_ERROR, L"the table has columns named rowid, _rowid_ and oid: its rowid has no name");
}

// Sets the cell to |size| zero bytes (what the pieces then overwrite).
bool ZeroCell(CTAVODBConnection& connection, const CellNames& names, long long rowid, std::int64_t size)
{
    const char* rowidName = nullptr;
    if (!FindRowidName(connection, names, rowidName))
        return false;
    const std::string sql = "UPDATE " + Quoted(names.Database()) + "." + Quoted(names.Table()) + " SET " +
                            Quoted(names.Column()) + " = zeroblob(?1) WHERE " + rowidName + " = ?2";
    Statement update;
    int code = sqlite3_prepare_v2(connection.Handle(), sql.c_str(), -1, update.Out(), nullptr) & 0xFF;
    if (code != SQLITE_OK)
        return connection.FailWithSQLiteMessage(code);
    sqlite3_bind_int64(update.Get(), 1, size);
    sqlite3_bind_int64(update.Get(), 2, rowid);
    const int step = sqlite3_step(update.Get());
    code = sqlite3_reset(update.Get()) & 0xFF;
    if (step != SQLITE_DONE)
        return connection.FailWithSQLiteMessage(code != SQLITE_OK ? code : step & 0xFF);
    if (sqlite3_changes(connection.Handle()) == 0)
        return connection.Fail(SQLITE_ERROR, L"no such rowid: " + std::to_wstring(rowid));
    return true;
}

// Copies the |size| bytes of |file| into the open |blob|, a piece at a time.
bool CopyPieces(CTAVODBConnection& connection, SourceFile& file, BlobHandle& blob, std::int64_t size)
{
    const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(size, tavodb::kFilePiece));
    const std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[room > 0 ? room : 1]);
    if (piece == nullptr)
        return tavodb::FailForMemory(connection);
    for (std::int64_t done = 0; done < size;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - done, static_cast<std::int64_t>(room)));
        if (!file.ReadExactly(piece.get(), count))
            return connection.Fail(SQLITE_IOERR, L"cannot read the whole file");
        // done + count <= size <= INT_MAX
        const int code = sqlite3_blob_write(blob.Get(), piece.get(), static_cast<int>(count),
                                            static_cast<int>(done)) & 0xFF;
        if (code != SQLITE_OK)
            return connection.FailWithSQLiteMessage(code);
        done += static_cast<std::int64_t>(count);
    }
    // The cell holds the size measured at the start: a file that has grown
    // since would be stored as a part of itself.
    if (!file.AtEnd())
        return connection.Fail(SQLITE_IOERR, L"the file changed its size while it was read");
    return true;
}

bool Store(CTAVODBConnection& connection, const wchar_t* path, const CellAddress& cell)
{
    CellNames names;
    if (!names.Take(connection, cell))
        return false;
    if (path == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"the path is null");
    SourceFile file;
    std::int64_t size = 0;
    if (!file.Open(path, size))
        return connection.Fail(SQLITE_CANTOPEN, L"cannot open the file for reading");
    sqlite3* const db = connection.Handle();
    // SQLite's offsets are int: nothing above INT_MAX, whatever the limit.
    const std::int64_t limit = std::min<std::int64_t>(INT_MAX, sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
    if (size > limit)
        return connection.Fail(SQLITE_TOOBIG, L"the file is larger than SQLite's length limit");

    StoreSavepoint savepoint(db);
    int code = savepoint.Prepare();
    if (code == SQLITE_OK)
        code = savepoint.Begin();
    if (code != SQLITE_OK)
        return connection.FailWithSQLiteMessage(code);
    if (!ZeroCell(connection, names, cell.rowid, size))
        return false;  // rolled back with the savepoint
    {
        BlobHandle blob;
        code = blob.Open(db, names, cell.rowid, true);
        if (code != SQLITE_OK)
            return connection.FailWithSQLiteMessage(code);
        if (!CopyPieces(connection, file, blob, size))
            return false;  // the handle closes before the savepoint rolls back
        code = blob.Close();
        if (code != SQLITE_OK)
            return connection.FailWithSQLiteMessage(code);
    }
    code = savepoint.Release();
    return code == SQLITE_OK || connection.FailWithSQLiteMessage(code);
}

} // namespace

bool CTAVODBOperation::StoreFile(const wchar_t* path, const std::wstring& table, const std::wstring& column,
                                 long long rowid, const std::wstring& database)
{
    CTAVODBConnection* const connection = tavodb::QuietConnection(m_pConnection);
    return connection != nullptr && tavodb::RunQuietly(*connection, [&] {
               return Store(*connection, path, CellAddress{database, table, column, rowid});
           });
}
