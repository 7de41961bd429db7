// The command line of tavodb-sql: options, the database and the SQL texts.
#ifndef TAVODB_SQL_OPTIONS_H
#define TAVODB_SQL_OPTIONS_H

#include <string>
#include <vector>

namespace tavosql {

enum class Format { Table, Csv, Tsv, Json };

struct Options
{
    std::wstring database;
    std::vector<std::wstring> sql;  // empty: statements come from standard input
    Format format = Format::Table;
    bool map = false;     // read through the keyed container
    bool create = false;  // allow a new database file
    bool log = false;     // print the error log after a failure
    bool help = false;
};

struct ParseResult
{
    bool ok = false;
    Options options;
    std::string error;  // UTF-8, set when !ok
};

// Reads |args|, the arguments after the program name. Options may stand
// anywhere until "--"; the first other argument is the database, the rest
// are SQL texts. --help wins over everything else.
ParseResult ParseArguments(const std::vector<std::wstring>& args);

// The usage text that --help prints and bad usage shows on standard error.
const char* UsageText();

} // namespace tavosql

#endif // TAVODB_SQL_OPTIONS_H
