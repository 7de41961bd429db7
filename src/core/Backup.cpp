// BackupTo: the main database copied through SQLite's online backup, in one
// step, so that the copy is the database as it stood at one moment, whatever
// other connections write meanwhile. Reports by its result and the last error
// alone: no log entry, no exception.
#include "core/ProcessLocks.h"
#include "core/TAVODBConnection.h"

#include "platform/platform.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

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

// True when |destination| is the very file that |source| reads: SQLite names
// both by the full path it made of them. Copying a file onto itself would
// only wait for its own read lock.
bool IsSameFile(sqlite3* source, sqlite3* destination)
{
    const char* const from = sqlite3_db_filename(source, "main");
    const char* const to = sqlite3_db_filename(destination, "main");
    return from != nullptr && to != nullptr && *from != '\0' && std::strcmp(from, to) == 0;
}

// Copies the main database of |source| into the open |destination|; SQLite's
// primary code, 0 when the copy is whole.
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
    if (m_pDB == nullptr)
        return Fail(SQLITE_MISUSE, L"no database is open");
    if (path.find(L'\0') != std::wstring::npos)
        return Fail(SQLITE_CANTOPEN, L"the path holds a NUL character");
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
    const bool existed = tavodb::platform::PathExists(absolute);

    Destination destination;
    bool itself = false;
    int code = sqlite3_open_v2(tavodb::ToUtf8String(absolute).c_str(), destination.Out(),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code == SQLITE_OK) {
        if (m_nBusyTimeout > 0)
            sqlite3_busy_timeout(destination.Get(), m_nBusyTimeout);
        itself = IsSameFile(m_pDB, destination.Get());
        code = itself ? SQLITE_MISUSE : CopyInto(m_pDB, destination.Get());
    }
    if (code == SQLITE_OK)
        code = destination.Close();
    if (code == SQLITE_OK)
        return true;

    // The backup's codes may be extended ones (an I/O error's kind): the
    // library reports primary codes.
    code &= 0xFF;
    destination.Close();
    if (!existed) {
        // What the failed copy made is no database: nothing of it stays. A
        // file that was there before is as it was (SQLite rolled it back).
        tavodb::platform::RemoveFile(absolute);
        tavodb::platform::RemoveFile(absolute + L"-journal");
    }
    return Fail(code, itself ? std::wstring(L"the destination is this database's own file")
                             : tavodb::ConvertErrorMsg(sqlite3_errstr(code)));
}
