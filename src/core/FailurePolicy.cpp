/*
 * Handles a failed SQL call in a fixed order: last error recorded, log entry written, and only
 * then, for a fatal code, an exception. A caller that catches CTAVODBException therefore still
 * finds the code and offset in the last error.
 */
#include "core/FailurePolicy.h"

#include "TAVODB.h"
#include "log/TAVODBLog.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <climits>

namespace tavodb {

bool IsFatalCode(int code)
{
    switch (code) {
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_TOOBIG:
        return true;
    default:
        return false;
    }
}

std::wstring TakeErrorMessage(char* message)
{
    // The destructor runs after the result is built, and also if the conversion throws, so the
    // message is never leaked.
    struct Release
    {
        char* message;
        ~Release() { sqlite3_free(message); }
    } release{message};
    return ConvertErrorMsg(message);
}

void ReportExecFailure(LastError& last, int code, const std::wstring& sql, char* message, int offset)
{
    ReportFailure(last, code, sql, TakeErrorMessage(message), offset);
}

std::wstring NulRefusal(const std::wstring& sql)
{
    return L"the SQL text holds a NUL character at position " + std::to_wstring(sql.find(L'\0')) +
           L"; nothing was run";
}

int NulPosition(const std::wstring& sql)
{
    // Without a NUL, find gives npos, which exceeds INT_MAX and so yields -1.
    const std::size_t position = sql.find(L'\0');
    return position <= static_cast<std::size_t>(INT_MAX) ? static_cast<int>(position) : -1;
}

void ReportFailure(LastError& last, int code, const std::wstring& sql, std::wstring message, int offset)
{
    last.Set(code, message, offset);
    CTAVODBLog::GetInstance().WriteEntry(code, sql, message);
    if (IsFatalCode(code))
        throw CTAVODBException(static_cast<ETAVODBError>(code), std::move(message));
}

} // namespace tavodb
