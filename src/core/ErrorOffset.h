// Where in a failed SQL text SQLite placed the error (sqlite3_error_offset),
// turned from a byte offset in the UTF-8 that SQLite compiled into a position
// in the host's wide text.
#ifndef TAVODB_CORE_ERROROFFSET_H
#define TAVODB_CORE_ERROROFFSET_H

#include <cstddef>

struct sqlite3;

namespace tavodb {

// The wide characters, counted as the host's std::wstring counts them (UTF-16
// units on Windows, code points elsewhere), that the first |bytes| bytes of
// |utf8| hold. |utf8| is the library's own encoding of a wide text, so every
// character of that text gave exactly one UTF-8 sequence.
std::size_t WidePosition(const char* utf8, std::size_t bytes);

// Right after a failed compile of |text| (sqlite3_prepare*, from its first
// byte): SQLite's error offset as a wide position in it; -1 for none.
int PrepareErrorPosition(sqlite3* db, const char* text);

// Right after a failed sqlite3_exec of |text|, during which |statementsRun|
// statements of the text began to run: SQLite's error offset, which is
// relative to the statement it was compiling, as a wide position in the
// whole text; -1 for none, also when that statement cannot be told for sure.
int ExecErrorPosition(sqlite3* db, const char* text, unsigned statementsRun);

} // namespace tavodb

#endif // TAVODB_CORE_ERROROFFSET_H
