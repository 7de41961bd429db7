// Running the statements of one invocation through the library.
#ifndef TAVODB_SQL_RUNNER_H
#define TAVODB_SQL_RUNNER_H

#include "Options.h"

#include <string>

namespace tavosql {

enum ExitStatus : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// The path as ConnectDB takes it: a bare file name gains the current
// directory's "./" (".\" on Windows), for the library opens only paths that
// name a folder. On Windows '/' becomes '\', the only separator it splits at.
std::wstring LibraryPath(std::wstring path);

// Connects to the database, runs every statement (the SQL texts, or those
// read from standard input), writes the rows and reports a failure on
// standard error. Returns kExitOk or kExitFailed.
int RunStatements(const Options& options);

} // namespace tavosql

#endif // TAVODB_SQL_RUNNER_H
