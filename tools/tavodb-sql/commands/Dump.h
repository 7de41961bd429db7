// .dump: the database as SQL text that rebuilds it, as the sqlite3 shell
// (3.40) writes it.
#ifndef TAVODB_SQL_COMMANDS_DUMP_H
#define TAVODB_SQL_COMMANDS_DUMP_H

#include "TAVODB.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavosql {

// Appends the stored CREATE statement |sql| and its ';' as sqlite3's .dump
// and .schema print it: a text that a comment leaves open is closed first,
// and CREATE TABLE "name" becomes CREATE TABLE IF NOT EXISTS "name".
void AppendTableSchema(std::string& text, std::string sql);

// Writes the tables whose names match one of |patterns| (LIKE patterns,
// '\' escaping; every table when empty), with their rows, then the
// indexes, triggers and views whose own names match, through |out| in
// pieces of UTF-8, byte for byte as sqlite3's `.dump` writes them, with one
// difference: a text holding NUL characters is written whole, its NULs as
// char(0) ('a'||char(0)||'b'), where sqlite3 cuts it at the first. Texts
// come through the library's wide text, so a stored text that is not valid
// UTF-8 is written with U+FFFD for each ill-formed sequence (sqlite3 copies
// its bytes); blobs are written byte for byte.
// The rows are read through ForEachTypedRow, one at a time, inside a
// savepoint (one consistent state of the database); memory does not grow
// with the number of rows.
// |out| returns false when it cannot write: the dump stops there.
// Returns false with |error| (UTF-8) when |out| failed or a read failed;
// after a failed read of a table's rows the others are still written and
// the text ends with "ROLLBACK; -- due to errors", as in sqlite3 (a damaged
// table gets its "/****** CORRUPTION ERROR *******/" line, then the rows
// SQLite can read walking the table the other way). sqlite3's .dump counts
// such a text as a success; here it is false, with the first failure's
// message.
bool WriteDump(CTAVODBOperation& db, const std::vector<std::wstring>& patterns,
               const std::function<bool(std::string_view utf8)>& out, std::string& error);

} // namespace tavosql

#endif // TAVODB_SQL_COMMANDS_DUMP_H
