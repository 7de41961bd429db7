// The report of a failed statement: SQLite's message, the statement and
// where it stands in the input, and a caret under the place of the error.
#ifndef TAVODB_SQL_FAILUREREPORT_H
#define TAVODB_SQL_FAILUREREPORT_H

#include "StatementSplitter.h"

#include <cstddef>
#include <string>

namespace tavosql {

// Where the statements of a run come from.
struct Source
{
    std::size_t argument = 0;  // the SQL argument, counted from 1; 0: standard input
    bool oneLine = false;      // the argument is one line: a statement's line goes unsaid
};

// The lines that report |statement|'s failure with |message| (UTF-8):
//   tavodb-sql: MESSAGE
//     WHERE: the statement's first line holding SQL
// WHERE is "line N" of standard input, or "SQL argument A" (", line N" when
// the argument has several lines). With |offset| (wide characters into the
// statement's text, as GetLastErrorOffset gives it; -1: none), the line
// holding that place follows when it is a later one, then a caret under
// the place. Control characters show as blanks; a long line is cut around
// the place, "..." marking each cut.
std::string FailureReport(const std::string& message, const Statement& statement, const Source& source,
                          int offset);

} // namespace tavosql

#endif // TAVODB_SQL_FAILUREREPORT_H
