/*
 * Recognises the shell's dot commands and carries them out. IsCommand looks at the first character
 * that is no blank; Run then cuts the line into words and picks a branch by the first word and the
 * number of arguments. Run relies on at least one word being there, so a line has to pass
 * IsCommand first. The listing commands fetch their rows from m_db through Query, while the
 * setting commands show or change the state of m_writer. Answers go to standard output and
 * failures to standard error.
 */
#include "DotCommands.h"

#include "Console.h"
#include "Options.h"
#include "Results.h"
#include "host_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tavosql {

namespace {

const char kHelp[] =
    "Statements end with ';' and run as soon as one is complete; the end of\n"
    "input (Ctrl+D; Ctrl+Z, Enter on Windows) runs an unfinished one. Ctrl+C\n"
    "stops a running statement, or drops one half typed.\n"
    ".tables             the tables and views of the database, in columns\n"
    ".schema [TABLE]     the CREATE statements (of TABLE and its indexes and triggers)\n"
    ".headers on|off     column names as the first row (table, list, csv, tsv);\n"
    "                    until this says otherwise, on for table only\n"
    ".mode FORMAT        the output format: table (or column), list, csv, tsv\n"
    "                    or json\n"
    ".nullvalue TEXT     print NULL as TEXT (all but json)\n"
    ".help               this text\n"
    ".quit               leave the shell (so does .exit)\n";

// The line break characters count as blanks so that a script line ending in CR LF still gives
// ".quit" and not ".quit" with a CR attached.
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// |text| cut at runs of white space; a word in single or double quotes
// keeps its blanks and loses its quotes (.nullvalue 'no value').
std::vector<std::wstring> Words(const std::wstring& text)
{
    std::vector<std::wstring> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        std::wstring word;
        // A quote counts only at the start of a word, so it's stays whole. For 'no value' the
        // closing quote is at 9, giving 9 - 0 - 1 = 8 characters; without a closing quote the word
        // runs to the end of the line. A pair of quotes with nothing between gives an empty word,
        // which still counts as an argument.
        const wchar_t quote = text[i] == L'\'' || text[i] == L'"' ? text[i] : L'\0';
        if (quote != L'\0') {
            const std::size_t end = text.find(quote, i + 1);
            word = text.substr(i + 1, end == std::wstring::npos ? std::wstring::npos : end - i - 1);
            i = end == std::wstring::npos ? text.size() : end + 1;
        } else {
            while (i < text.size() && !IsBlank(text[i]))
                word += text[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The display width of |text| on a terminal.
std::size_t Width(const std::wstring& text)
{
    std::size_t width = 0;
    // NextCodePoint moves i past what it reads, so the loop has no step of its own.
    for (std::size_t i = 0; i < text.size();)
        width += tavo_host::DisplayWidth(tavo_host::NextCodePoint(text, i));
    return width;
}

// |names| in columns as the sqlite3 shell sets them: each as wide as the
// widest, two spaces apart, as many as 80 columns hold, filled top to bottom.
std::string InColumns(const std::vector<std::wstring>& names)
{
    std::size_t widest = 0;
    for (const std::wstring& name : names)
        widest = std::max(widest, Width(name));
    // The lower bound of 1 keeps a name wider than 78 from giving 0 columns and a division by zero
    // below. With a widest name of 10, 80 / 12 gives 6 columns, and 20 names take (20 + 5) / 6 = 4
    // rows.
    const std::size_t columns = std::max<std::size_t>(1, 80 / (widest + 2));
    const std::size_t rows = (names.size() + columns - 1) / columns;
    std::string out;
    for (std::size_t row = 0; row < rows; ++row) {
        std::string line;
        for (std::size_t index = row; index < names.size(); index += rows) {
            // Padding is added for the previous name only once another follows, so lines end
            // without trailing blanks. It is measured in display width, since wide characters fill
            // two cells.
            if (index != row)
                line.append(widest + 2 - Width(names[index - rows]), ' ');
            line += tavo_host::ToUtf8(names[index]);
        }
        out += line + "\n";
    }
    return out;
}

template <typename Text>
bool StartsWithDot(const Text& line)
{
    for (const auto c : line) {
        if (c != ' ' && c != '\t')
            return c == '.';
    }
    return false;
}

CommandResult Failure(const std::string& message)
{
    ReportLine(message);
    return CommandResult::Failed;
}

} // namespace

bool DotCommands::IsCommand(std::wstring_view line)
{
    return StartsWithDot(line);
}

bool DotCommands::IsCommand(std::string_view line)
{
    return StartsWithDot(line);
}

CommandResult DotCommands::Run(const std::wstring& line)
{
    const std::vector<std::wstring> words = Words(line);
    const std::wstring& name = words.front();
    const std::size_t arguments = words.size() - 1;
    CommandResult result = CommandResult::Done;
    if (name == L".quit" || name == L".exit")
        return CommandResult::Quit;
    // The argument count is part of the condition, so a known name with the wrong count falls
    // through to the branch near the end. A new command that takes limited arguments needs its
    // name there as well.
    if (name == L".help" && arguments == 0) {
        WriteOut(kHelp);
    } else if (name == L".tables" && arguments == 0) {
        std::vector<Row> rows;
        // An unescaped underscore matches any character in LIKE and would also hide a table named
        // sqliteX.
        if (!Query(L"SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND "
                   L"name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                   rows))
            return CommandResult::Failed;
        std::vector<std::wstring> names;
        for (const Row& row : rows)
            names.push_back(row.at(0));
        WriteOut(InColumns(names));
    } else if (name == L".schema" && arguments <= 1) {
        // Indexes that SQLite makes itself, for a UNIQUE constraint for instance, have no SQL
        // text. A table name that matches nothing prints nothing and still counts as done.
        std::wstring sql = L"SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL";
        if (arguments == 1)
            sql += L" AND lower(tbl_name) = lower(" + TAVO::SqlLiteral(words[1]) + L")";
        std::vector<Row> rows;
        if (!Query(sql + L" ORDER BY rowid", rows))
            return CommandResult::Failed;
        for (const Row& row : rows)
            WriteOut(tavo_host::ToUtf8(row.at(0)) + ";\n");
    } else if (name == L".headers" && arguments <= 1) {
        if (arguments == 0)
            WriteOut(m_writer.Headers() ? "on\n" : "off\n");
        else if (words[1] == L"on" || words[1] == L"off")
            m_writer.SetHeaders(words[1] == L"on");
        else
            result = Failure("usage: .headers on|off");
    } else if (name == L".mode" && arguments <= 1) {
        // Starts as the current format, to be printed when no argument is given; a name that
        // ReadFormat refuses leaves the writer unchanged.
        Format format = m_writer.GetFormat();
        if (arguments == 0)
            WriteOut(std::string(FormatName(format)) + "\n");
        else if (ReadFormat(words[1], format))
            m_writer.SetFormat(format);
        else
            result = Failure("unknown format '" + tavo_host::ToUtf8(words[1]) + "': " + kFormatNames);
    } else if (name == L".nullvalue" && arguments == 1) {
        m_writer.SetNullText(words[1]);
    } else if (name == L".help" || name == L".tables" || name == L".schema" || name == L".headers" ||
               name == L".mode" || name == L".nullvalue") {
        result = Failure("wrong arguments to " + tavo_host::ToUtf8(name) + " (try .help)");
    } else {
        result = Failure("unknown command '" + tavo_host::ToUtf8(name) + "' (try .help)");
    }
    // WriteOut only buffers, so the answer is pushed out here. A failed Query has already flushed
    // when its branch returns early.
    FlushOut();
    return result;
}

// Treats a false result and an exception alike and reports either itself, so callers return Failed
// without another message.
bool DotCommands::Query(const std::wstring& sql, std::vector<Row>& rows)
{
    bool ok = false;
    try {
        ok = m_db.ReadFromTable(sql);
    } catch (CTAVODBException&) {
        ok = false;
    }
    // Rows are taken even after a failure, so that none stay behind in m_db; the partial result is
    // then cleared.
    rows = TakeRows(m_db, false);
    if (!ok) {
        ReportLine(LastError(m_db));
        rows.clear();
        FlushOut();
    }
    return ok;
}

} // namespace tavosql
