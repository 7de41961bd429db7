#include "core/TAVODBConnection.h"

#include "core/ErrorOffset.h"

#include "log/TAVODBLog.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <new>

namespace {
constexpr std::size_t kInitialScratch = 1024;
}

CTAVODBConnection::CTAVODBConnection()
    : m_pDB(nullptr), m_pScratch(new (std::nothrow) char[kInitialScratch]), m_nScratchCapacity(0)
{
    if (m_pScratch != nullptr)
        m_nScratchCapacity = kInitialScratch;
}

CTAVODBConnection::~CTAVODBConnection()
{
    // The owner has closed the handle. Only the containers' own storage goes:
    // the cells that their rows point to belong to the host.
    delete[] m_pScratch;
}

const char* CTAVODBConnection::ConvertToUTF8(const wchar_t* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t length = tavodb::platform::Utf8Size(text);  // with terminator
    const std::size_t needed = length + 1;
    if (needed > m_nScratchCapacity) {
        delete[] m_pScratch;
        m_nScratchCapacity = 0;
        m_pScratch = new (std::nothrow) char[needed];
        if (m_pScratch == nullptr)
            return nullptr;
        m_nScratchCapacity = needed;
    }
    tavodb::platform::EncodeUtf8(text, m_pScratch, length);
    return m_pScratch;
}

void CTAVODBConnection::FailOpen(int code, const std::wstring& message)
{
    m_lastError.Set(code, message);
    CTAVODBLog::GetInstance().WriteEntry(code, std::wstring(), message);
    throw CTAVODBException(TAVODB_OK, message);
}

bool CTAVODBConnection::OpenDB(const wchar_t* name, bool readOnly)
{
    m_lastError.Clear();
    if (m_pDB != nullptr)
        return true;
    const char* utf8 = ConvertToUTF8(name);
    if (utf8 == nullptr)
        throw std::bad_alloc();
    sqlite3* db = nullptr;
    const int code = readOnly ? sqlite3_open_v2(utf8, &db, SQLITE_OPEN_READONLY, nullptr) : sqlite3_open(utf8, &db);
    SetHandle(db);
    if (code == SQLITE_OK) {
        // Tells the reads where each statement of a text begins (see
        // TakeStatementStart); costs one call per statement run.
        sqlite3_trace_v2(m_pDB, SQLITE_TRACE_STMT, &CTAVODBConnection::OnTrace, this);
        if (m_nBusyTimeout > 0)
            sqlite3_busy_timeout(m_pDB, m_nBusyTimeout);
        const int replayed = m_host.Replay(m_pDB);
        if (replayed == SQLITE_OK)
            return true;
        const std::wstring message = tavodb::ConvertErrorMsg(sqlite3_errmsg(m_pDB));
        CloseDB();
        FailOpen(replayed, message);
    }
    // Without a handle SQLite could allocate nothing, not even the message.
    const std::wstring message =
        m_pDB != nullptr ? tavodb::ConvertErrorMsg(sqlite3_errmsg(m_pDB)) : std::wstring(L"out of memory");
    CloseDB();
    FailOpen(code, message);
}

void CTAVODBConnection::CloseDB()
{
    if (m_pDB == nullptr)
        return;
    sqlite3* const db = m_pDB;
    SetHandle(nullptr);  // out of Interrupt's reach before it goes
    m_statements.Clear();
    ReleaseTransactionState();
    // Closed from inside a host function that sqlite3_exec runs: only once
    // that sqlite3_exec has returned.
    if (!m_host.HoldUntilExecEnds(db))
        sqlite3_close_v2(db);
    ++m_nHandleGeneration;
}

int CTAVODBConnection::OnTrace(unsigned, void* context, void* statement, void* text)
{
    auto* const connection = static_cast<CTAVODBConnection*>(context);
    connection->m_bStatementStarted = true;
    // A statement of the text itself: a trigger's program comes with a
    // comment of its own as its text.
    if (static_cast<const char*>(text) == sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))
        ++connection->m_nStatementsRun;
    return 0;
}

void CTAVODBConnection::SetColumnNames(int count, const char* const* names)
{
    ClearColumnNames();
    for (int i = 0; i < count; ++i)
        m_vColumnNames.push_back(tavodb::ToWideString(names != nullptr ? names[i] : nullptr));
}

void CTAVODBConnection::SetColumnNames(sqlite3_stmt* statement)
{
    ClearColumnNames();
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        m_vColumnNames.push_back(tavodb::ToWideString(sqlite3_column_name(statement, i)));
}

int CTAVODBConnection::SetBusyTimeout(int milliseconds)
{
    m_nBusyTimeout = milliseconds > 0 ? milliseconds : 0;
    m_lastError.Clear();
    if (m_pDB == nullptr)
        return SQLITE_OK;
    const int code = sqlite3_busy_timeout(m_pDB, m_nBusyTimeout);
    if (code != SQLITE_OK)
        m_lastError.Set(code, tavodb::ConvertErrorMsg(sqlite3_errmsg(m_pDB)));
    return code;
}

bool CTAVODBConnection::FailWithSQLiteMessage(int code, const char* compiled)
{
    // A host collation or progress handler stopped the statement: its reason.
    std::wstring hostMessage;
    if (code == SQLITE_INTERRUPT && m_host.TakeFailure(code, hostMessage))
        return Fail(code, std::move(hostMessage));
    const int offset = compiled != nullptr && m_pDB != nullptr ? tavodb::PrepareErrorPosition(m_pDB, compiled) : -1;
    m_lastError.Set(code, m_pDB != nullptr ? tavodb::ConvertErrorMsg(sqlite3_errmsg(m_pDB)) : std::wstring(), offset);
    return false;
}
