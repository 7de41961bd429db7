// The command line of tavodb-sql: options (its own and the sqlite3 shell's),
// the database and the SQL texts.
#ifndef TAVODB_SQL_OPTIONS_H
#define TAVODB_SQL_OPTIONS_H

#include "modes/ModeTable.h"

#include <string>
#include <vector>

namespace tavosql {

// An output setting or a command of the command line, applied in the order
// given, once the database is open (as the sqlite3 shell applies them).
struct Setting
{
    enum Kind {
        Mode,          // as .mode FORMAT does
        FormatOnly,    // the format alone (the sqlite3 shell's -MODE options)
        ColSeparator,  // text
        RowSeparator,  // text
        Headers,       // on
        NullText,      // text
        Command,       // text: a dot command or SQL (-cmd)
    };
    Kind kind;
    Format format = Format::Aligned;
    std::wstring text;
    bool on = false;
};

struct Options
{
    std::wstring database;
    std::vector<std::wstring> sql;  // empty: statements come from standard input
    std::vector<Setting> settings;
    bool map = false;     // read through the keyed container
    bool create = false;  // allow a new database file
    bool readOnly = false;  // open an existing file for reading only
    bool log = false;     // print the error log after a failure
    bool help = false;
    bool version = false;
    bool interactive = false;  // the shell even when standard input is no terminal
    bool batch = false;        // no shell even when standard input is a terminal
    bool bail = false;         // a script stops at its first failing statement
    bool echo = false;         // each statement and command printed before it runs
    std::wstring initFile;     // -init: a script run first
    int busyTimeout = 0;       // milliseconds to wait for a lock; 0: fail at once
};

struct ParseResult
{
    bool ok = false;
    Options options;
    std::string error;  // UTF-8, set when !ok
};

// Reads |args|, the arguments after the program name. Options may stand
// anywhere until "--"; the first other argument is the database, the rest
// are SQL texts. --help, then --version, win over everything else.
ParseResult ParseArguments(const std::vector<std::wstring>& args);

// The text that --help prints.
std::string UsageText();
// The line that --version prints.
std::string VersionText();

} // namespace tavosql

#endif // TAVODB_SQL_OPTIONS_H
