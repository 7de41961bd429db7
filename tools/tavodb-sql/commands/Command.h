// The dot commands: one table (CommandTable.cpp) and a file per family
// (OutputSettings, Schema, FilesAndDatabases, ScriptControl). Adding a
// command: a function in its family's file and a row in the table.
#ifndef TAVODB_SQL_COMMANDS_COMMAND_H
#define TAVODB_SQL_COMMANDS_COMMAND_H

#include "../ResultWriter.h"
#include "TAVODB.h"

#include <functional>
#include <string>
#include <vector>

namespace tavosql {

enum class CommandResult { Done, Failed, Quit };

// How the statements of a run are run, as the script-control commands set it.
struct RunFlags
{
    bool bail = false;     // a script stops at its first failing statement
    bool echo = false;     // each input line printed before it runs
    bool timer = false;    // the time each input line's statements took
    bool changes = false;  // the rows each input line changed
    int exitCode = 0;      // .exit CODE
};

// What a command reaches: the database, the output, the flags, and the run
// itself for .read and .open.
struct CommandContext
{
    CTAVODBOperation& db;
    ResultWriter& writer;
    RunFlags& flags;
    // Runs the statements and commands of a file (.read); false when one failed.
    std::function<bool(const std::wstring& path)> readFile;
    // Connects to another database (.open); false with |error| set.
    std::function<bool(const std::wstring& path, bool readOnly, std::string& error)> open;
    // The database's name as given, and whether it is open read-only.
    std::wstring databaseName;
    bool readOnly = false;
};

using Words = std::vector<std::wstring>;
using CommandFunction = CommandResult (*)(CommandContext& context, const Words& words);

struct CommandEntry
{
    const char* name;     // with its dot
    std::size_t fewest;   // arguments, the name not counted
    std::size_t most;
    const char* usage;    // the arguments, for .help and a usage message
    const char* help;     // one line
    CommandFunction run;
};

// Reports |message| on standard error; Failed.
CommandResult Failure(const std::string& message);
// "on", "yes", "true", "1" and the like as the sqlite3 shell reads them;
// anything else is false, after a line that says so.
bool BooleanValue(const std::wstring& word);
// The rows of a query of a command's own, as texts; false after a failure,
// which is reported.
bool Query(CTAVODBOperation& db, const std::wstring& sql, std::vector<Row>& rows);
// The names of every command, for .help.
std::string CommandHelp();

// True when |line| is a dot command: its first character other than a
// blank or a tab is '.'.
bool IsCommand(std::wstring_view line);
bool IsCommand(std::string_view line);

// Runs the command |line|; a failure (an unknown command, wrong arguments,
// a failing query) is reported on standard error.
CommandResult RunCommand(CommandContext& context, const std::wstring& line);

} // namespace tavosql

#endif // TAVODB_SQL_COMMANDS_COMMAND_H
