// .import: the rows of a csv (or otherwise delimited) file into a table, as
// the sqlite3 shell (3.40) reads them.
#ifndef TAVODB_SQL_COMMANDS_IMPORT_H
#define TAVODB_SQL_COMMANDS_IMPORT_H

#include "TAVODB.h"

#include <string>

namespace tavosql {

// How the file is read: .import's options and the output settings it takes
// its separators from.
struct ImportOptions
{
    // Records skipped at the start of the file (--skip N).
    unsigned long skip = 0;
    // The separators when csv is false (the shell's .separator); one
    // character each. A row separator of CR LF counts as LF, as in sqlite3.
    // The ascii mode's pair (U+001F, U+001E) reads fields without quoting,
    // as sqlite3 does in that mode.
    std::wstring colSeparator = L",";
    std::wstring rowSeparator = L"\n";
    // --csv: ',' and LF whatever the separators say.
    bool csv = true;
};

// Reads |file| into |table| as sqlite3's `.import [--csv] [--skip N] FILE
// TABLE` does: a field in double quotes may hold separators, line breaks and
// doubled quotes; a UTF-8 byte-order mark before the first field is dropped;
// every field is bound as text (an empty field as ''; a last field missing
// at the very end of the file as NULL). When |table| does not exist, the
// first record names its columns and it is created with them, each of type
// TEXT (empty names become "?", names met twice, in any letter case, get
// "_" and their position). A record with too few fields is filled with
// NULLs, one with too many loses the extras. All of it inside one savepoint
// (one transaction, also inside one the host has open).
//
// |error| receives what sqlite3 prints to standard error, as UTF-8 lines
// without the last line break: the warnings of a run that goes on (renamed
// columns, records of the wrong length, quotes out of place, each record
// whose INSERT failed as "FILE:LINE: INSERT failed: MESSAGE"), or the error
// that ended it. Returns false, as sqlite3's .import fails, when the file
// cannot be opened ("Error: cannot open \"FILE\""), is empty when it should
// name the columns ("FILE: empty file"), the separators are not single
// characters, the table cannot be made or read, the database fails, or the
// INSERT of the last record failed (sqlite3 reports that one's code).
// A field's bytes are read as UTF-8 (an ill-formed sequence becomes U+FFFD)
// up to its first NUL, as sqlite3 binds it.
bool ImportFile(CTAVODBOperation& db, const std::wstring& file, const std::wstring& table,
                const ImportOptions& options, std::string& error);

} // namespace tavosql

#endif // TAVODB_SQL_COMMANDS_IMPORT_H
