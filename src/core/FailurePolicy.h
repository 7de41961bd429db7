// What happens when sqlite3_exec reports a failure: one error log entry, and
// CTAVODBException for the fatal codes.
#ifndef TAVODB_CORE_FAILUREPOLICY_H
#define TAVODB_CORE_FAILUREPOLICY_H

#include "core/LastError.h"

#include <string>

namespace tavodb {

// True for the codes that the policy raises: 7, 10, 11, 13 and 18.
bool IsFatalCode(int code);

// SQLite's |message| (may be null) decoded as a wide string; the message is
// released with sqlite3_free in every case.
std::wstring TakeErrorMessage(char* message);

// Decodes and releases (sqlite3_free) SQLite's |message|, which may be null,
// records |code|, the message and |offset| (the failure's place in |sql|, or
// -1) in |last|, writes one entry with |code|, |sql| and the message, then
// raises CTAVODBException for a fatal |code| or returns for any other.
void ReportExecFailure(LastError& last, int code, const std::wstring& sql, char* message, int offset = -1);

// As ReportExecFailure, with a message that is already wide text.
void ReportFailure(LastError& last, int code, const std::wstring& sql, std::wstring message, int offset = -1);

// True when |sql| holds a NUL character before its end. SQLite would read
// such a text only up to the NUL and run its first part alone, so every
// member that takes SQL text refuses it with code 21 and NulRefusal's message.
inline bool HoldsNul(const std::wstring& sql)
{
    return sql.find(L'\0') != std::wstring::npos;
}
std::wstring NulRefusal(const std::wstring& sql);
// The position of that NUL, as the failure's place in the text.
int NulPosition(const std::wstring& sql);

} // namespace tavodb

#endif // TAVODB_CORE_FAILUREPOLICY_H
