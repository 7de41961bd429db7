// The command line of tavodb-sql: options, the database and the SQL texts.
#ifndef TAVODB_SQL_OPTIONS_H
#define TAVODB_SQL_OPTIONS_H

#include <string>
#include <vector>

namespace tavosql {

// Column is the sqlite3 shell's name of the aligned table: it reads as Table.
enum class Format { Table, List, Csv, Tsv, Json };

struct Options
{
    std::wstring database;
    std::vector<std::wstring> sql;  // empty: statements come from standard input
    Format format = Format::Table;
    bool map = false;     // read through the keyed container
    bool create = false;  // allow a new database file
    bool readOnly = false;  // open an existing file for reading only
    bool log = false;     // print the error log after a failure
    bool help = false;
    bool version = false;
    bool interactive = false;  // the shell even when standard input is no terminal
    int header = -1;           // --header 1, --no-header 0; -1: by format (on for table)
    std::wstring nullText;     // what NULL prints as (table, list, csv, tsv)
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

// The format called |name| in any letter case (table or column, list, csv,
// tsv, json).
bool ReadFormat(const std::wstring& name, Format& format);
// The names ReadFormat takes, as a message lists them.
extern const char kFormatNames[];
// The name of |format|, as ReadFormat takes it.
const char* FormatName(Format format);

// The text that --help prints.
const char* UsageText();
// The line that --version prints.
std::string VersionText();

} // namespace tavosql

#endif // TAVODB_SQL_OPTIONS_H
