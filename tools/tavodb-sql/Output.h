// Where results go: standard output, or the file that .output or .once
// named (.once: for the next statement or command only).
#ifndef TAVODB_SQL_OUTPUT_H
#define TAVODB_SQL_OUTPUT_H

#include <string>

namespace tavosql {

// Writes |bytes| of a result (rows, .tables, .schema, .dump, ...).
void WriteResult(const std::string& bytes);

// Sends results to the file |path| (created, or emptied), until the next
// call; |once|: only until EndOnce. False, with |error| set (UTF-8), when
// the file cannot be opened: results go to standard output then.
bool OutputToFile(const std::wstring& path, bool once, std::string& error);
// Results to standard output again (the file closed).
void OutputToStandardOutput();
// After each statement or command: the .once file is closed, standard
// output takes over.
void EndOnce();
// The file results go to, as .show names it ("stdout" when none).
std::string OutputName();
// Writes what the file has buffered; with standard output, FlushOut.
void FlushResults();

} // namespace tavosql

#endif // TAVODB_SQL_OUTPUT_H
