// Cutting the text read from standard input into statements.
#ifndef TAVODB_SQL_STATEMENTSPLITTER_H
#define TAVODB_SQL_STATEMENTSPLITTER_H

#include <string>
#include <vector>

namespace tavosql {

// The statements of |input|, in order, each trimmed of surrounding white space.
//
// A statement ends at a ';' that stands outside quotes ('', "", ``, []),
// comments (-- and /* */) and the body of a CREATE TRIGGER (which ends at
// "END;", the END of a CASE expression aside); it may span lines and keeps
// its ';'. In the text after the last
// such ';', a blank line ends a statement, and so does the end of the input
// (blank lines inside quotes and block comments do not cut). Pieces with
// nothing but white space, comments and semicolons are dropped.
std::vector<std::wstring> SplitStatements(const std::wstring& input);

// The text typed so far, cut where statements end, for a shell that runs
// each statement as soon as it is complete.
struct TypedText
{
    std::vector<std::wstring> complete;  // the statements ended by ';', trimmed
    std::wstring rest;                   // the unfinished statement after them
    bool restHoldsSql = false;           // false: |rest| is white space or comments
};
TypedText SplitTyped(const std::wstring& input);

// True when |text| holds something besides white space, comments and ';'.
// An unclosed block comment or quote counts as something: its text goes on.
bool HoldsSql(const std::wstring& text);

} // namespace tavosql

#endif // TAVODB_SQL_STATEMENTSPLITTER_H
