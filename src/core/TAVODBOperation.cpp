// The exported database object: a thin shell over its connection object.
#include "TAVODB.h"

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

// A transaction statement: -1 without a handle, as on a closed object, and
// the reason (21) kept in a connection object made for it if need be. These
// members never raise, so a connection object that cannot be had gives a
// plain -1.
int RunTransaction(CTAVODBConnection*& connection, const char* statement)
{
    if (connection == nullptr)
        tavodb::PublishConnection(connection, new (std::nothrow) CTAVODBConnection);
    return connection != nullptr ? connection->RunTransactionStatement(statement) : -1;
}

// ConnectDB, and with |readOnly| ConnectReadOnly (|create| false): the
// same path rules, lock and failure reporting; the read-only open opens
// exactly the existing file that the path names.
bool Connect(CTAVODBConnection*& connection, const std::wstring& path, bool create, bool readOnly)
{
    // The system would see the path only up to the NUL, SQLite all of it.
    if (path.find(L'\0') != std::wstring::npos)
        return RefuseConnect(connection, L"the path holds a NUL character");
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
    if (readOnly) {
        // No name would open a private temporary database, not a file.
        if (name.empty())
            return RefuseConnect(connection, L"the path names a folder, not a file");
        // Marked as a path, so that SQLite never reads a name that begins
        // with "file:" as a URI: the file opened is the one tested above.
        name.insert(0, L"./");
    }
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
    return RunTransaction(m_pConnection, "begin transaction;");
}

int CTAVODBOperation::CommitTransaction()
{
    return RunTransaction(m_pConnection, "commit transaction;");
}

int CTAVODBOperation::RollbackTransaction()
{
    return RunTransaction(m_pConnection, "rollback transaction;");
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
    return Ensure(m_pConnection).SaveBlobSQL(sql, data, size);
}

bool CTAVODBOperation::ReadBlobSQL(const std::wstring& sql, unsigned char*& data, unsigned int& size)
{
    return Ensure(m_pConnection).ReadBlobSQL(sql, data, size);
}

bool CTAVODBOperation::ReadBlobSQL(const std::wstring& sql, std::list<TAVO::_SResultRowWithBlob>& rows)
{
    return Ensure(m_pConnection).ReadBlobSQL(sql, rows);
}

bool CTAVODBOperation::SaveBinaryFile(const wchar_t* path, const wchar_t* sql)
{
    return Ensure(m_pConnection).SaveBinaryFile(path, sql);
}

bool CTAVODBOperation::LoadBinaryFile(const wchar_t* path, const wchar_t* sql)
{
    return Ensure(m_pConnection).LoadBinaryFile(path, sql);
}

int CTAVODBOperation::GetLastErrorCode() const
{
    return m_pConnection != nullptr ? m_pConnection->Error().code : 0;
}

std::wstring CTAVODBOperation::GetLastErrorMessage() const
{
    return m_pConnection != nullptr ? m_pConnection->Error().message : std::wstring();
}

bool CTAVODBOperation::BackupTo(const std::wstring& path)
{
    return Ensure(m_pConnection).BackupTo(path);
}

int CTAVODBOperation::GetLastErrorOffset() const
{
    return m_pConnection != nullptr ? m_pConnection->Error().offset : -1;
}

const std::vector<std::wstring>& CTAVODBOperation::GetColumnNames() const
{
    static const std::vector<std::wstring>* const none = new std::vector<std::wstring>;  // never destroyed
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
