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
// "END;"); it may span lines and keeps its ';'. The text after the last such
// ';' holds one statement per line (line breaks inside quotes and block
// comments do not cut). Pieces with nothing but white space, comments and
// semicolons are dropped.
std::vector<std::wstring> SplitStatements(const std::wstring& input);

} // namespace tavosql

#endif // TAVODB_SQL_STATEMENTSPLITTER_H
