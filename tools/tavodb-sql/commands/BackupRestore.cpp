#include "BackupRestore.h"

#include "SqlText.h"
#include "host_text.h"

#include <sqlite3.h>

#include <cstdint>

namespace tavosql {

namespace {

// A connection of the tool's own, closed at the end of the scope.
class Connection
{
public:
    Connection() = default;
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens |name| with |flags|; false (the handle kept for its message) on failure.
    bool Open(const std::string& name, int flags) { return sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr) == SQLITE_OK; }
    sqlite3* get() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// |path| as SQLite takes a file name, naming the same file: UTF-8, with
// "./" before a name SQLite would read as a URI ("file:..."). False for a
// path holding a NUL or a lone surrogate (UTF-16), which no UTF-8 name
// spells: SQLite would open another file.
bool FileName(const std::wstring& path, std::string& name)
{
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(path[i]);
        if (c == 0)
            return false;
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 == path.size() || static_cast<std::uint32_t>(path[i + 1]) < 0xDC00 ||
                    static_cast<std::uint32_t>(path[i + 1]) > 0xDFFF)
                    return false;
                ++i;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return false;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
    }
    name = tavo_host::ToUtf8(path);
    if (name.compare(0, 5, "file:") == 0)
        name = "./" + name;
    return true;
}

// |name| in ASCII lower case, as SQLite compares schema names.
std::string Lower(const std::wstring& name)
{
    std::string lower = tavo_host::ToUtf8(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool IsMain(const std::wstring& schema)
{
    return schema.empty() || Lower(schema) == "main";
}

// What PRAGMA database_list says of |schema| on |db|.
struct Schema
{
    bool known = false;
    std::wstring name;
    std::wstring file;  // empty for temp and in-memory databases
};

Schema FindSchema(CTAVODBOperation& db, const std::wstring& wanted)
{
    Schema schema;
    const std::wstring target = wanted.empty() ? std::wstring(L"main") : wanted;
    // temp is listed only once it holds something; it never has a file.
    if (Lower(target) == "temp") {
        schema.known = true;
        schema.name = L"temp";
        return schema;
    }
    db.ForEachTypedRow(L"SELECT name, file FROM pragma_database_list WHERE name = ?1 COLLATE NOCASE", {target},
                       [&schema](const std::vector<TAVO::Cell>& cells) {
                           schema.known = true;
                           schema.name.assign(cells[0].text != nullptr ? cells[0].text : L"");
                           schema.file.assign(cells[1].text != nullptr ? cells[1].text : L"");
                           return false;
                       });
    return schema;
}

std::string Message(sqlite3* db)
{
    return std::string("Error: ") + sqlite3_errmsg(db);
}

// The message of a backup that ended with |code|, once it is finished (the
// destination's handle then holds it; else SQLite's text for the code).
std::string BackupMessage(sqlite3* destination, int code)
{
    if (sqlite3_errcode(destination) != SQLITE_OK)
        return Message(destination);
    return std::string("Error: ") + sqlite3_errstr(code);
}

// An attached database copied from its own file to |file|.
bool BackupAttached(CTAVODBOperation& db, const std::wstring& schema, const std::wstring& file, std::string& error)
{
    const Schema found = FindSchema(db, schema);
    if (!found.known) {
        error = "Error: unknown database " + tavo_host::ToUtf8(schema);
        return false;
    }
    std::string source;
    if (found.file.empty() || !FileName(found.file, source)) {
        error = "Error: the database " + tavo_host::ToUtf8(found.name) + " has no file to copy from";
        return false;
    }
    std::string destination;
    Connection to;
    if (!FileName(file, destination) || !to.Open(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
        error = "Error: cannot open \"" + tavo_host::ToUtf8(file) + "\"";
        return false;
    }
    Connection from;
    if (!from.Open(source, SQLITE_OPEN_READONLY)) {
        error = Message(from.get());
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (backup == nullptr) {
        error = Message(to.get());
        return false;
    }
    const int code = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (code != SQLITE_DONE) {
        error = BackupMessage(to.get(), code);
        return false;
    }
    return true;
}

// True when |schema| on |db| takes writes: false for a database opened
// for reading only, whose file the restore must not replace either. Tried
// by writing its user version unchanged inside a savepoint, rolled back.
bool Writable(CTAVODBOperation& db, const std::wstring& schema)
{
    const std::wstring quoted = tavo_host::FromUtf8(DoubleQuoted(tavo_host::ToUtf8(schema)));
    long long version = 0;
    db.ForEachTypedRow(L"PRAGMA " + quoted + L".user_version", {}, [&version](const std::vector<TAVO::Cell>& cells) {
        version = cells[0].integer;
        return false;
    });
    Savepoint probe(db, L"tavodb_restore");
    if (!probe.Open())
        return true;  // the restore itself then says what is wrong
    const bool wrote = db.ExecuteSQL(L"PRAGMA " + quoted + L".user_version = " + std::to_wstring(version));
    const int code = db.GetLastErrorCode();
    db.ExecuteSQL(L"ROLLBACK TO tavodb_restore");
    return wrote || code != TAVODB_READONLY;
}

} // namespace

bool BackupDatabase(CTAVODBOperation& db, const std::wstring& schema, const std::wstring& file, std::string& error)
{
    error.clear();
    if (!IsMain(schema))
        return BackupAttached(db, schema, file, error);
    if (db.BackupTo(file))
        return true;
    if (db.GetLastErrorCode() == TAVODB_CANTOPEN)
        error = "Error: cannot open \"" + tavo_host::ToUtf8(file) + "\"";
    else
        error = "Error: " + LastMessage(db, "the backup failed");
    return false;
}

bool RestoreDatabase(CTAVODBOperation& db, const std::wstring& schema, const std::wstring& file, std::string& error)
{
    error.clear();
    const std::wstring wanted = schema.empty() ? std::wstring(L"main") : schema;
    const Schema found = FindSchema(db, wanted);
    if (!found.known) {
        error = "Error: unknown database " + tavo_host::ToUtf8(wanted);
        return false;
    }
    std::string target;
    if (found.file.empty() || !FileName(found.file, target)) {
        error = "Error: the database " + tavo_host::ToUtf8(found.name) + " has no file to restore into";
        return false;
    }
    try {
        if (!Writable(db, found.name)) {
            error = "Error: attempt to write a readonly database";
            return false;
        }
    } catch (CTAVODBException& failure) {
        error = "Error: " + tavo_host::ToUtf8(failure.GetMsg());
        return false;
    }
    std::string source;
    Connection from;
    if (!FileName(file, source) || !from.Open(source, SQLITE_OPEN_READONLY)) {
        error = "Error: cannot open \"" + tavo_host::ToUtf8(file) + "\"";
        return false;
    }
    Connection to;
    if (!to.Open(target, SQLITE_OPEN_READWRITE)) {
        error = Message(to.get());
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (backup == nullptr) {
        error = Message(to.get());
        return false;
    }
    // sqlite3's patience: three more tries a tenth of a second apart.
    int code = SQLITE_OK;
    int waits = 0;
    while ((code = sqlite3_backup_step(backup, 100)) == SQLITE_OK || code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        if (code != SQLITE_OK) {
            if (waits++ >= 3)
                break;
            sqlite3_sleep(100);
        }
    }
    if (code == SQLITE_DONE) {
        sqlite3_backup_finish(backup);
        return true;
    }
    sqlite3_backup_finish(backup);
    error = code == SQLITE_BUSY || code == SQLITE_LOCKED ? "Error: source database is busy"
                                                         : BackupMessage(to.get(), code);
    return false;
}

} // namespace tavosql
