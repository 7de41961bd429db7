// Statements run through sqlite3_exec, and their failure policy.
#include "core/ErrorOffset.h"
#include "core/FailurePolicy.h"
#include "core/TAVODBConnection.h"

#include <sqlite3.h>

#include <new>

int CTAVODBConnection::RunExec(const std::wstring& sql, RowCallback callback, ExecContext* context)
{
    m_lastError.Clear();
    if (m_pDB == nullptr) {
        // What SQLite answers for a null handle, without handing it one.
        tavodb::ReportExecFailure(m_lastError, SQLITE_MISUSE, sql, nullptr);
        return SQLITE_MISUSE;
    }
    if (tavodb::HoldsNul(sql)) {
        tavodb::ReportFailure(m_lastError, SQLITE_MISUSE, sql, tavodb::NulRefusal(sql), tavodb::NulPosition(sql));
        return SQLITE_MISUSE;
    }
    const char* text = ConvertToUTF8(sql.c_str());
    if (text == nullptr)
        throw std::bad_alloc();

    char* message = nullptr;
    m_nStatementsRun = 0;
    m_host.BeginStatement();
    int code = SQLITE_OK;
    {
        const tavodb::HostRegistry::ExecScope running(m_host);
        code = sqlite3_exec(m_pDB, text, callback, context, &message);
    }
    if (context != nullptr && context->failure) {
        // A callback stopped the statement; SQLite has released it by now.
        // The only failure a callback keeps is the allocator's.
        sqlite3_free(message);
        m_lastError.Set(SQLITE_NOMEM, L"out of memory");
        std::rethrow_exception(context->failure);
    }
    std::wstring hostMessage;
    if (m_host.TakeFailure(code, hostMessage)) {
        // A host collation or progress handler stopped the statement.
        sqlite3_free(message);
        tavodb::ReportFailure(m_lastError, code, sql, std::move(hostMessage));
        return code;
    }
    if (code == SQLITE_OK)
        return SQLITE_OK;
    tavodb::ReportExecFailure(m_lastError, code, sql, message,
                              tavodb::ExecErrorPosition(m_pDB, text, m_nStatementsRun));
    return code;
}

int CTAVODBConnection::ExecSQL(const std::wstring& sql)
{
    return RunExec(sql, nullptr, nullptr);
}

long long CTAVODBConnection::ExecSQLForRowID(const std::wstring& sql)
{
    ExecSQL(sql);
    return m_pDB != nullptr ? sqlite3_last_insert_rowid(m_pDB) : 0;
}
