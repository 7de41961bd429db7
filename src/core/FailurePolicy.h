// What happens when sqlite3_exec reports a failure: one error log entry, and
// CTAVODBException for the fatal codes.
#ifndef TAVODB_CORE_FAILUREPOLICY_H
#define TAVODB_CORE_FAILUREPOLICY_H

#include <string>

namespace tavodb {

// True for the codes that the policy raises: 7, 10, 11, 13 and 18.
bool IsFatalCode(int code);

// SQLite's |message| (may be null) decoded as a wide string; the message is
// released with sqlite3_free in every case.
std::wstring TakeErrorMessage(char* message);

// Decodes and releases (sqlite3_free) SQLite's |message|, which may be null,
// writes one entry with |code|, |sql| and the message, then raises
// CTAVODBException for a fatal |code| or returns for any other.
void ReportExecFailure(int code, const std::wstring& sql, char* message);

} // namespace tavodb

#endif // TAVODB_CORE_FAILUREPOLICY_H
