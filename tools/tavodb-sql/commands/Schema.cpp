// The schema commands: .tables, .schema, .indexes, .databases, with the
// sqlite3 shell's LIKE patterns and layouts.
#include "Command.h"
#include "Dump.h"

#include "../Output.h"
#include "host_text.h"

#include <algorithm>

namespace tavosql {

namespace {

// |names| in columns as the sqlite3 shell sets them: each padded to the
// longest (in bytes), two spaces apart, as many as 80 columns hold, filled
// top to bottom.
std::string InColumns(const std::vector<std::string>& names)
{
    std::size_t longest = 0;
    for (const std::string& name : names)
        longest = std::max(longest, name.size());
    // At least one column: a name of 79 bytes or more makes the quotient 0, and the next line
    // would divide by it. With a longest name of 10 bytes, 80 / 12 gives 6 columns.
    const std::size_t columns = std::max<std::size_t>(1, 80 / (longest + 2));
    // Rounded up, so that a last, partly filled column counts: 14 names in 6 columns take (14 + 5)
    // / 6 = 3 rows. No names give no rows and an empty text.
    const std::size_t rows = (names.size() + columns - 1) / columns;
    std::string out;
    for (std::size_t row = 0; row < rows; ++row) {
        // Neighbours on a line are |rows| apart in the list: with 14 names in 3 rows, the first
        // line shows names 0, 3, 6, 9 and 12.
        for (std::size_t index = row; index < names.size(); index += rows) {
            if (index != row)
                out += "  ";
            out += names[index];
            // The last name on a line is padded too, so lines can end in blanks. |longest| is the
            // maximum, so the subtraction cannot wrap.
            out.append(longest - names[index].size(), ' ');
        }
        out += "\n";
    }
    return out;
}

// Runs |sql|, whose first column must be the name, and reads all rows before writing, since the
// layout depends on the longest name. A failed query writes nothing.
CommandResult NamesInColumns(CommandContext& context, const std::wstring& sql)
{
    std::vector<Row> rows;
    if (!Query(context.db, sql, rows))
        return CommandResult::Failed;
    std::vector<std::string> names;
    for (const Row& row : rows)
        names.push_back(tavo_host::ToUtf8(row.at(0)));
    WriteResult(InColumns(names));
    return CommandResult::Done;
}

// Without an argument the pattern is %, which matches every name, so callers can add the LIKE
// clause unconditionally.
std::wstring Pattern(const Words& words)
{
    return TAVO::SqlLiteral(words.size() > 1 ? words[1] : L"%");
}

} // namespace

// In LIKE a bare _ matches any one character, so without the ESCAPE a user's table named sqlites
// would be hidden along with the sqlite_ ones.
CommandResult TablesCommand(CommandContext& context, const Words& words)
{
    return NamesInColumns(context, L"SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND "
                                   L"name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name LIKE " +
                                       Pattern(words) + L" ORDER BY 1");
}

// The pattern is matched against the table's name, not the index's: .indexes t1 lists the indexes
// on t1.
CommandResult IndexesCommand(CommandContext& context, const Words& words)
{
    return NamesInColumns(context, L"SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name LIKE " +
                                       Pattern(words) + L" ORDER BY 1");
}

CommandResult SchemaCommand(CommandContext& context, const Words& words)
{
    // SQLite keeps a NULL sql for the indexes it makes itself for UNIQUE and PRIMARY KEY; they
    // have no statement to show.
    std::wstring sql = L"SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL";
    // tbl_name rather than name, so that a table's indexes and triggers are shown with it. ORDER
    // BY is added afterwards because this clause still belongs to the WHERE.
    if (words.size() > 1)
        sql += L" AND lower(tbl_name) LIKE " + Pattern(words);
    std::vector<Row> rows;
    if (!Query(context.db, sql + L" ORDER BY rowid", rows))
        return CommandResult::Failed;
    std::string out;
    for (const Row& row : rows)
        AppendTableSchema(out, tavo_host::ToUtf8(row.at(0)));
    WriteResult(out);
    return CommandResult::Done;
}

CommandResult DatabasesCommand(CommandContext& context, const Words&)
{
    std::vector<Row> rows;
    if (!Query(context.db, L"SELECT name, file FROM pragma_database_list ORDER BY seq", rows))
        return CommandResult::Failed;
    std::string out;
    for (const Row& row : rows) {
        const std::string file = tavo_host::ToUtf8(row.at(1));
        // The file is empty for an in-memory or temporary database and shows as a pair of quotes.
        // The r/o or r/w mark comes from the context, so it is the same on every line.
        out += tavo_host::ToUtf8(row.at(0)) + ": " + (file.empty() ? "\"\"" : file) +
               (context.readOnly ? " r/o\n" : " r/w\n");
    }
    WriteResult(out);
    return CommandResult::Done;
}

} // namespace tavosql
