// .backup and .restore: a database of the connection copied to a file, and
// back, page by page through SQLite's online backup.
#ifndef TAVODB_SQL_COMMANDS_BACKUP_RESTORE_H
#define TAVODB_SQL_COMMANDS_BACKUP_RESTORE_H

#include "TAVODB.h"

#include <string>

namespace tavosql {

// `.backup [DB] FILE`: copies the database |schema| (empty or "main": the
// main database) to |file|, replacing it. The main database goes through
// the library's BackupTo (one consistent state, a failed copy leaves nothing
// that could be taken for a database). An attached database with a file of
// its own is copied from that file by SQLite's backup on connections of the
// tool's own (what other connections have committed; rows of a transaction
// open on |db| are not in the copy). "temp" and a database without a file
// (":memory:") are refused. Returns false with |error| as sqlite3 words it
// where it has the case ("Error: cannot open \"FILE\"", "Error: unknown
// database DB", "Error: " and SQLite's message).
bool BackupDatabase(CTAVODBOperation& db, const std::wstring& schema, const std::wstring& file, std::string& error);

// `.restore [DB] FILE`: replaces the database |schema| (empty or "main":
// the main database) by the database in |file|, read only. The copy is made
// by SQLite's backup into a connection of the tool's own on the database's
// file, so it needs that file: a database without one (a private temporary
// database, ":memory:", "temp") is refused, and so is a database open for
// reading only ("Error: attempt to write a readonly database") and a
// missing |file| ("Error: cannot open \"FILE\""; sqlite3 would create it
// and restore that empty database). |db| sees the restored database
// at its next statement. While |db| or another connection holds a lock on
// the database, the copy is tried three more times a tenth of a second
// apart, then fails ("Error: source database is busy", as sqlite3 says it,
// whichever side is busy). Returns false with |error| as sqlite3 words it.
bool RestoreDatabase(CTAVODBOperation& db, const std::wstring& schema, const std::wstring& file, std::string& error);

} // namespace tavosql

#endif // TAVODB_SQL_COMMANDS_BACKUP_RESTORE_H
