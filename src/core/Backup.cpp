// BackupTo: the main database copied through SQLite's online backup, in one
// step, so that the copy is the database as it stood at one moment, whatever
// other connections write meanwhile. Reports by its result and the last error
// alone: no log entry, no exception (an allocation that fails ends it with 7).
#include "core/ProcessLocks.h"
#include "core/TAVODBConnection.h"

#include "platform/platform.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The connection to the copy, closed when it goes out of scope.
class Destination
{
public:
    Destination() = default;
    ~Destination() { Close(); }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    sqlite3** Out() { return &m_pDB; }
    sqlite3* Get() const { return m_pDB; }
    int Close()
    {
        const int code = sqlite3_close(m_pDB);  // a null handle is a no-op
        m_pDB = nullptr;
        return code;
    }

private:
    sqlite3* m_pDB = nullptr;
};

// Removes what a copy made at a path where nothing was, the database file and
// its journal, when it goes out of scope, also while an exception unwinds,
// unless the copy is kept. Deletes through SQLite's file layer by the UTF-8
// names the copy was opened by, which allocates nothing of the host's.
class NewFileRemover
{
public:
    NewFileRemover(const std::string* database, const std::string* journal) : m_pDatabase(database), m_pJournal(journal) {}
    ~NewFileRemover()
    {
        if (m_pDatabase == nullptr)
            return;
        sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
        if (vfs == nullptr)
            return;
        vfs->xDelete(vfs, m_pDatabase->c_str(), 0);
        vfs->xDelete(vfs, m_pJournal->c_str(), 0);
    }
    NewFileRemover(const NewFileRemover&) = delete;
    NewFileRemover& operator=(const NewFileRemover&) = delete;
    void Keep() { m_pDatabase = nullptr; }

private:
    const std::string* m_pDatabase;
    const std::string* m_pJournal;
};

// True when |destination| is the very file that |source| reads: SQLite names
// both by the full path it made of them. Copying a file onto itself would
// only wait for its own read lock.
bool IsSameFile(sqlite3* source, sqlite3* destination)
{
    const char* const from = sqlite3_db_filename(source, "main");
    const char* const to = sqlite3_db_filename(destination, "main");
    return from != nullptr && to != nullptr && *from != '\0' && std::strcmp(from, to) == 0;
}

// True when the file at |path| is the file that |source| reads, however
// either is spelled (a hard link, a symbolic link, another letter case).
// A database without a file of its own (temporary, in memory) is no file.
bool IsSourceFile(sqlite3* source, const std::wstring& path)
{
    const char* const name = sqlite3_db_filename(source, "main");
    tavodb::platform::FileIdentity from;
    tavodb::platform::FileIdentity to;
    return name != nullptr && *name != '\0' && tavodb::platform::QueryFileIdentity(path, to) &&
           tavodb::platform::QueryFileIdentity(tavodb::ToWideString(name), from) && from == to;
}

// The fields of a database file's header that tell one committed state of a
// rollback-journal database from the next.
struct CommitMarks
{
    std::uint32_t changeCounter = 0;  // bytes 24-27: every commit changes it
    std::uint32_t schemaCookie = 0;   // bytes 40-43: a backup sets it one past the replaced one's
};

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

// Reads |marks| from the header of the file at |path|, read as bytes, apart
// from SQLite's file layer. False unless it is a database in rollback-journal
// mode (read and write versions 1), whose file alone holds its committed
// state when no journal lies beside it.
bool ReadCommitMarks(const std::wstring& path, CommitMarks& marks)
{
    std::FILE* const file = tavodb::platform::OpenFileStream(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    unsigned char header[100];
    const bool whole = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!whole || std::memcmp(header, "SQLite format 3", 16) != 0 || header[18] != 1 || header[19] != 1)
        return false;
    marks.changeCounter = BigEndian32(header + 24);
    marks.schemaCookie = BigEndian32(header + 40);
    return true;
}

// True when the database at |path|, which held |before| as a rollback-journal
// database, now holds a committed backup: no journal beside it, and the
// header a backup's commit writes. SQLite commits the copy of a smaller
// database first (the journal is finalized) and only then shortens the file;
// when that shortening, or the size query before it, fails, the backup
// reports an I/O error over a destination that holds the whole copy.
bool CommittedOver(const std::wstring& path, const std::wstring& journal, const CommitMarks& before)
{
    CommitMarks after;
    return !tavodb::platform::PathExists(journal) && ReadCommitMarks(path, after) &&
           after.schemaCookie == before.schemaCookie + 1 && after.changeCounter != before.changeCounter;
}

// Copies the main database of |source| into the open |destination|; SQLite's
// code, 0 when the copy is whole.
int CopyInto(sqlite3* source, sqlite3* destination)
{
    sqlite3_backup* const backup = sqlite3_backup_init(destination, "main", source, "main");
    if (backup == nullptr)
        return sqlite3_errcode(destination);
    // All pages in one step: the source stays read-locked for the whole copy,
    // which is what makes it one moment's state.
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    return step == SQLITE_DONE ? finish : step;
}

} // namespace

bool CTAVODBConnection::BackupTo(const std::wstring& path)
{
    m_lastError.Clear();
    try {
        if (m_pDB == nullptr)
            return Fail(SQLITE_MISUSE, L"no database is open");
        if (path.find(L'\0') != std::wstring::npos)
            return Fail(SQLITE_CANTOPEN, L"the path holds a NUL character");
        // SQLite would receive another name, with U+FFFD in it, and write there.
        if (!tavodb::platform::EncodesExactly(path))
            return Fail(SQLITE_CANTOPEN, L"the path holds a character that has no UTF-8 form (a lone surrogate)");
        // SQLite would answer "database is locked" for a copy made inside this
        // connection's own write transaction.
        if (sqlite3_txn_state(m_pDB, "main") == SQLITE_TXN_WRITE)
            return Fail(SQLITE_BUSY, L"a write transaction is open on this database: commit or roll it back first");

        // Resolved once, while no connect has the process in another folder;
        // an absolute name is also never read as a URI.
        std::wstring absolute;
        {
            const std::lock_guard<std::mutex> lock(tavodb::ConnectLock());
            if (!tavodb::platform::AbsolutePath(path, absolute))
                return Fail(SQLITE_CANTOPEN, L"unable to open database file");
        }
        // Before anything is opened: SQLite would open its own file under
        // another name as a second file, and wait for its own lock or make a
        // -wal beside the other name.
        if (IsSourceFile(m_pDB, absolute))
            return Fail(SQLITE_MISUSE, L"the destination is this database's own file");

        const bool existed = tavodb::platform::PathExists(absolute);
        const std::wstring journal = absolute + L"-journal";
        const std::string name = tavodb::ToUtf8String(absolute);
        const std::string journalName = name + "-journal";
        CommitMarks before;
        const bool judgeable = existed && !tavodb::platform::PathExists(journal) && ReadCommitMarks(absolute, before);
        // What a failed copy made is no database: nothing of it stays. A
        // file that was there before is as it was (SQLite rolled it back).
        NewFileRemover remover(existed ? nullptr : &name, &journalName);

        Destination destination;
        bool itself = false;
        int code = sqlite3_open_v2(name.c_str(), destination.Out(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (code == SQLITE_OK) {
            if (m_nBusyTimeout > 0)
                sqlite3_busy_timeout(destination.Get(), m_nBusyTimeout);
            itself = IsSameFile(m_pDB, destination.Get());
            code = itself ? SQLITE_MISUSE : CopyInto(m_pDB, destination.Get());
        }
        if (code == SQLITE_OK)
            code = destination.Close();
        // The backup's codes may be extended ones (an I/O error's kind): the
        // library reports primary codes.
        code &= 0xFF;
        destination.Close();
        if (code == SQLITE_OK || (code == SQLITE_IOERR && judgeable && CommittedOver(absolute, journal, before))) {
            remover.Keep();
            return true;
        }
        return Fail(code, itself ? std::wstring(L"the destination is this database's own file")
                                 : tavodb::ConvertErrorMsg(sqlite3_errstr(code)));
    } catch (const std::bad_alloc&) {
        // Whatever the copy made is gone by now (NewFileRemover).
        m_lastError.code = SQLITE_NOMEM;
        m_lastError.offset = -1;
        try {
            m_lastError.message = L"out of memory";
        } catch (const std::bad_alloc&) {
            m_lastError.message.clear();
        }
        return false;
    }
}
