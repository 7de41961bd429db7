// The exported database object: a thin shell over its connection object.
#include "TAVODB.h"

#include "core/OutOfMemory.h"
#include "core/ProcessLocks.h"
#include "core/TAVODBConnection.h"
#include "log/TAVODBLog.h"
#include "platform/platform.h"

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <new>

namespace {

// The name of the library module, which places and names the error log.
const wchar_t kModuleName[] = L"TAVODB";

// Returns the process to the directory it was in, also when the open raises.
class CurrentDirectoryRestorer
{
public:
    explicit CurrentDirectoryRestorer(const tavodb::platform::SavedDirectory& saved) : m_saved(saved) {}
    ~CurrentDirectoryRestorer() { m_saved.Restore(); }
    CurrentDirectoryRestorer(const CurrentDirectoryRestorer&) = delete;
    CurrentDirectoryRestorer& operator=(const CurrentDirectoryRestorer&) = delete;

private:
    const tavodb::platform::SavedDirectory& m_saved;
};

// The connection object, made on first need: a bare object then behaves as
// one without a database, and its accessors have containers to refer to.
CTAVODBConnection& Ensure(CTAVODBConnection*& connection)
{
    if (connection == nullptr)
        tavodb::PublishConnection(connection, new CTAVODBConnection);
    return *connection;
}

// ConnectDB's plain false. The reason is kept for GetLastErrorCode and
// GetLastErrorMessage, in a connection object made for it if need be.
bool RefuseConnect(CTAVODBConnection*& connection, const wchar_t* reason)
{
    if (connection == nullptr)
        tavodb::PublishConnection(connection, new (std::nothrow) CTAVODBConnection);
    if (connection != nullptr)
        connection->Error().Set(SQLITE_CANTOPEN, reason);
    return false;
}

// The connection object for a member that never raises: made with nothrow
// new if need be; null when even that fails (the member then gives its
// failure result alone, with nowhere to keep a reason).
CTAVODBConnection* EnsureQuietly(CTAVODBConnection*& connection)
{
    if (connection == nullptr)
        tavodb::PublishConnection(connection, new (std::nothrow) CTAVODBConnection);
    return connection;
}

// Runs |body| on the connection object for a member that never raises: the
// host's operator new failing under it gives |failure|, with 7 as the last
// error, in place of std::bad_alloc.
template <typename Result, typename Body>
Result NeverRaising(CTAVODBConnection*& field, Result failure, Body&& body)
{
    CTAVODBConnection* const connection = EnsureQuietly(field);
    if (connection == nullptr)
        return failure;
    try {
        return body(*connection);
    } catch (const std::bad_alloc&) {
        tavodb::RecordOutOfMemory(connection->Error());
        return failure;
    }
}

// A transaction member: -1 without a handle, as on a closed object, and the
// reason (21) kept in a connection object made for it if need be. The
// members report a failure that meets no memory themselves (SQLite's code as
// the result, 7 as the last error), so only the object can be missing.
int RunTransaction(CTAVODBConnection*& field, int (CTAVODBConnection::*member)())
{
    CTAVODBConnection* const connection = EnsureQuietly(field);
    return connection != nullptr ? (connection->*member)() : -1;
}

// ConnectDB, and with |readOnly| ConnectReadOnly (|create| false): the
// same path rules, lock and failure reporting; the read-only open opens
// exactly the existing file that the path names.
bool Connect(CTAVODBConnection*& connection, const std::wstring& path, bool create, bool readOnly)
{
    // The system would see the path only up to the NUL, SQLite all of it.
    if (path.find(L'\0') != std::wstring::npos)
        return RefuseConnect(connection, L"the path holds a NUL character");
    // SQLite and the system would receive another name, with U+FFFD in it.
    if (!tavodb::platform::EncodesExactly(path))
        return RefuseConnect(connection, L"the path holds a character that has no UTF-8 form (a lone surrogate)");
    if (!create && !tavodb::platform::PathExists(path))
        return RefuseConnect(connection, L"nothing exists at the path, and create is false");
    if (connection == nullptr) {
        tavodb::PublishConnection(connection, new (std::nothrow) CTAVODBConnection);
        if (connection == nullptr)
            return false;
    }
    const std::size_t separator = tavodb::platform::FindLastPathSeparator(path);
    if (separator == std::wstring::npos)
        return RefuseConnect(connection, L"the path names no folder: it holds no path separator");
    std::wstring name = path.substr(separator + 1);
    // No name would open a private temporary database, not a file.
    if (readOnly && name.empty())
        return RefuseConnect(connection, L"the path names a folder, not a file");
    // Marked as a path, so that SQLite never reads a name that begins with
    // "file:" (its URI prefix, in this letter case only) as a URI: the file
    // opened is the one tested above. ConnectDB keeps SQLite's other names
    // (an empty one, ":memory:") as they are.
    if (readOnly || name.compare(0, 5, L"file:") == 0)
        name.insert(0, L"./");
    if (connection->Handle() != nullptr) {
        // The open database stays; the new path is not opened. A read-only
        // connect cannot keep that promise for a database open for writing.
        if (readOnly && sqlite3_db_readonly(connection->Handle(), "main") != 1) {
            connection->Error().Set(SQLITE_MISUSE, L"a database is open for writing on this object: disconnect first");
            return false;
        }
        connection->Error().Clear();
        return true;
    }

    // Enter the database's folder, open the file by its bare name, come back.
    const std::lock_guard<std::mutex> lock(tavodb::ConnectLock());
    tavodb::platform::SavedDirectory saved;
    if (!saved.Save()) {
        // Without a way back the process would stay in the database's folder.
        connection->FailOpen(SQLITE_CANTOPEN, L"unable to open database file");
    }
    {
        const CurrentDirectoryRestorer restore(saved);
        if (tavodb::platform::ChangeCurrentDirectory(path.substr(0, separator + 1)))
            return connection->OpenDB(name.c_str(), readOnly);
    }
    // Opening the bare name elsewhere would open (or create) the wrong file.
    connection->FailOpen(SQLITE_CANTOPEN, L"unable to open database file");
}

} // namespace

CTAVODBOperation::CTAVODBOperation() : m_pConnection(nullptr)
{
    CTAVODBLog::GetInstance().WriteStartupBlock(kModuleName);
}

CTAVODBOperation::~CTAVODBOperation()
{
    if (m_pConnection == nullptr)
        return;
    CTAVODBConnection* const connection = m_pConnection;
    tavodb::PublishConnection(m_pConnection, nullptr);  // out of Interrupt's reach first
    connection->CloseDB();
    delete connection;
}


bool CTAVODBOperation::ConnectDB(const std::wstring& path, bool create)
{
    return Connect(m_pConnection, path, create, false);
}

bool CTAVODBOperation::ConnectReadOnly(const std::wstring& path)
{
    return Connect(m_pConnection, path, false, true);
}

void CTAVODBOperation::DisconnectDB()
{
    if (m_pConnection != nullptr)
        m_pConnection->CloseDB();
}

bool CTAVODBOperation::ExecuteSQL(const std::wstring& sql)
{
    return Ensure(m_pConnection).ExecSQL(sql) == SQLITE_OK;
}

long CTAVODBOperation::SaveDataToDBEx(const std::wstring& sql)
{
    // The low 32 bits, read as a signed 32-bit number on every platform.
    const auto rowId = static_cast<std::uint64_t>(Ensure(m_pConnection).ExecSQLForRowID(sql));
    return static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(rowId)));
}

bool CTAVODBOperation::ReadFromTable(const std::wstring& sql)
{
    return Ensure(m_pConnection).ReadTable(sql);
}

std::vector<std::vector<wchar_t*>>& CTAVODBOperation::GetTableValues()
{
    return Ensure(m_pConnection).Table();
}

bool CTAVODBOperation::ReadListFromTable(const std::wstring& sql)
{
    return Ensure(m_pConnection).ReadList(sql);
}

std::list<std::vector<wchar_t*>>& CTAVODBOperation::GetListTableValues()
{
    return Ensure(m_pConnection).List();
}

bool CTAVODBOperation::ReadMapFromTable(const std::wstring& sql)
{
    return Ensure(m_pConnection).ReadMap(sql);
}

std::multimap<std::wstring, std::vector<wchar_t*>>& CTAVODBOperation::GetMapTableValues()
{
    return Ensure(m_pConnection).Map();
}

int CTAVODBOperation::FreeMemory()
{
    return 0;
}

int CTAVODBOperation::BeginTransaction()
{
    return RunTransaction(m_pConnection, &CTAVODBConnection::BeginTransaction);
}

int CTAVODBOperation::CommitTransaction()
{
    return RunTransaction(m_pConnection, &CTAVODBConnection::CommitTransaction);
}

int CTAVODBOperation::RollbackTransaction()
{
    return RunTransaction(m_pConnection, &CTAVODBConnection::RollbackTransaction);
}

bool CTAVODBOperation::AttachDatabase(const std::wstring& file, const std::wstring& alias)
{
    return Ensure(m_pConnection).AttachDatabase(file, alias);
}

bool CTAVODBOperation::DetachDatabase(const std::wstring& alias)
{
    return Ensure(m_pConnection).DetachDatabase(alias);
}

bool CTAVODBOperation::SaveBlobSQL(const std::wstring& sql, const unsigned char* data, unsigned int size)
{
    return NeverRaising(m_pConnection, false,
                        [&](CTAVODBConnection& connection) { return connection.SaveBlobSQL(sql, data, size); });
}

bool CTAVODBOperation::ReadBlobSQL(const std::wstring& sql, unsigned char*& data, unsigned int& size)
{
    return NeverRaising(m_pConnection, false,
                        [&](CTAVODBConnection& connection) { return connection.ReadBlobSQL(sql, data, size); });
}

bool CTAVODBOperation::ReadBlobSQL(const std::wstring& sql, std::list<TAVO::_SResultRowWithBlob>& rows)
{
    return NeverRaising(m_pConnection, false, [&](CTAVODBConnection& connection) {
        try {
            return connection.ReadBlobSQL(sql, rows);
        } catch (const std::bad_alloc&) {
            connection.ClearColumnNames();  // perhaps taken in part
            throw;
        }
    });
}

bool CTAVODBOperation::SaveBinaryFile(const wchar_t* path, const wchar_t* sql)
{
    return NeverRaising(m_pConnection, false,
                        [&](CTAVODBConnection& connection) { return connection.SaveBinaryFile(path, sql); });
}

bool CTAVODBOperation::LoadBinaryFile(const wchar_t* path, const wchar_t* sql)
{
    return NeverRaising(m_pConnection, false,
                        [&](CTAVODBConnection& connection) { return connection.LoadBinaryFile(path, sql); });
}

int CTAVODBOperation::GetLastErrorCode() const
{
    return m_pConnection != nullptr ? m_pConnection->Error().code : 0;
}

std::wstring CTAVODBOperation::GetLastErrorMessage() const
{
    if (m_pConnection == nullptr)
        return std::wstring();
    try {
        return m_pConnection->Error().message;
    } catch (const std::bad_alloc&) {
        return std::wstring();  // no room for the copy
    }
}

bool CTAVODBOperation::BackupTo(const std::wstring& path)
{
    // Never raises: with no memory for a connection object, a plain false.
    try {
        Ensure(m_pConnection);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return m_pConnection->BackupTo(path);
}

int CTAVODBOperation::GetLastErrorOffset() const
{
    return m_pConnection != nullptr ? m_pConnection->Error().offset : -1;
}

const std::vector<std::wstring>& CTAVODBOperation::GetColumnNames() const
{
    // Never destroyed, and made without allocating: an empty vector takes no storage.
    alignas(std::vector<std::wstring>) static unsigned char storage[sizeof(std::vector<std::wstring>)];
    static const std::vector<std::wstring>* const none = new (storage) std::vector<std::wstring>;
    return m_pConnection != nullptr ? m_pConnection->ColumnNames() : *none;
}

int CTAVODBOperation::SetBusyTimeout(int milliseconds)
{
    return Ensure(m_pConnection).SetBusyTimeout(milliseconds);
}

bool CTAVODBOperation::ForEachRow(const std::wstring& sql, const std::vector<const wchar_t*>& params,
                                  const RowVisitor& visit)
{
    return Ensure(m_pConnection).ForEachRow(sql, params, visit);
}

bool CTAVODBOperation::ForEachTypedRow(const std::wstring& sql, const std::vector<TAVO::Value>& params,
                                       const TypedRowVisitor& visit)
{
    return Ensure(m_pConnection).ForEachTypedRow(sql, params.data(), params.size(), visit);
}

bool CTAVODBOperation::ForEachTypedRow(const std::wstring& sql, std::initializer_list<TAVO::Value> params,
                                       const TypedRowVisitor& visit)
{
    return Ensure(m_pConnection).ForEachTypedRow(sql, params.begin(), params.size(), visit);
}

int CTAVODBOperation::DiscardTransaction()
{
    return RunTransaction(m_pConnection, &CTAVODBConnection::DiscardTransaction);
}

std::uint64_t CTAVODBOperation::GetConnectionGeneration() const
{
    return m_pConnection != nullptr ? m_pConnection->HandleGeneration() : 0;
}
