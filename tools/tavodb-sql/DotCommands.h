// The dot commands (.tables, .schema, .headers, .mode, .help, .quit): typed
// in the shell, given as arguments, or read from standard input.
#ifndef TAVODB_SQL_DOTCOMMANDS_H
#define TAVODB_SQL_DOTCOMMANDS_H

#include "OutputFormat.h"
#include "TAVODB.h"

#include <string>
#include <string_view>

namespace tavosql {

enum class CommandResult { Done, Failed, Quit };

class DotCommands
{
public:
    DotCommands(CTAVODBOperation& db, ResultWriter& writer) : m_db(db), m_writer(writer) {}

    // True when |line| is a dot command: its first character other than a
    // blank or a tab is '.'.
    static bool IsCommand(std::wstring_view line);
    static bool IsCommand(std::string_view line);

    // Runs the command |line|; a failure (an unknown command, wrong
    // arguments, a failing query) is reported on standard error.
    CommandResult Run(const std::wstring& line);

private:
    // The rows of a query of the commands' own; false after a failure,
    // which is reported.
    bool Query(const std::wstring& sql, std::vector<Row>& rows);

    CTAVODBOperation& m_db;
    ResultWriter& m_writer;
};

} // namespace tavosql

#endif // TAVODB_SQL_DOTCOMMANDS_H
