// Transactions, and attaching and detaching further database files.
#include "core/FailurePolicy.h"
#include "core/TAVODBConnection.h"

#include "log/TAVODBLog.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

int CTAVODBConnection::RunTransactionStatement(const char* statement)
{
    if (m_pDB == nullptr) {
        m_lastError.Set(SQLITE_MISUSE, L"no database is open");
        return -1;
    }
    m_lastError.Clear();
    char* message = nullptr;
    int code = SQLITE_OK;
    {
        const tavodb::HostRegistry::ExecScope running(m_host);  // a progress handler may disconnect
        code = sqlite3_exec(m_pDB, statement, nullptr, nullptr, &message);
    }
    if (message != nullptr) {
        const std::wstring text = tavodb::TakeErrorMessage(message);
        m_lastError.Set(code, text);
        // The statements are ASCII, so widening byte by byte is exact.
        const std::wstring sql(statement, statement + std::char_traits<char>::length(statement));
        CTAVODBLog::GetInstance().WriteEntry(code, sql, text);
    } else if (code != SQLITE_OK) {
        // Nothing to log without SQLite's message; the host still learns why.
        m_lastError.Set(code, tavodb::ConvertErrorMsg(sqlite3_errstr(code)));
    }
    return code;
}

bool CTAVODBConnection::AttachDatabase(const std::wstring& file, const std::wstring& alias)
{
    // Both as SQL string literals (the header's SqlLiteral), so any text stays one literal.
    const std::wstring statement =
        L"ATTACH DATABASE " + TAVO::SqlLiteral(file) + L" AS " + TAVO::SqlLiteral(alias) + L";";
    return RunExec(statement, nullptr, nullptr) == SQLITE_OK;
}

bool CTAVODBConnection::DetachDatabase(const std::wstring& alias)
{
    return ExecSQL(L"DETACH DATABASE " + TAVO::SqlLiteral(alias) + L";") == SQLITE_OK;
}
