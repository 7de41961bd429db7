/*
 * Turns a dot-command line into a call of the function that carries it out. RunCommand cuts the
 * line into words, looks the first one up in a constant table, checks the number of arguments
 * against the range in that row, and calls the row's function with the context and the words. The
 * help text is built from the same table, so a command's name, limits and description stay in one
 * place. The remaining functions serve the command functions: reporting a failure, reading an
 * on/off word, and running a query whose rows come back as texts. Nothing here keeps state between
 * calls; what a command changes, it reaches through the context.
 */
#include "Command.h"

#include "../Console.h"
#include "../Output.h"
#include "../Results.h"
#include "host_text.h"

#include <iterator>
#include <utility>

namespace tavosql {

// The commands, each defined in its family's file.
// OutputSettings.cpp
CommandResult HeadersCommand(CommandContext& context, const Words& words);
CommandResult ModeCommand(CommandContext& context, const Words& words);
CommandResult SeparatorCommand(CommandContext& context, const Words& words);
CommandResult NullValueCommand(CommandContext& context, const Words& words);
CommandResult WidthCommand(CommandContext& context, const Words& words);
CommandResult ShowCommand(CommandContext& context, const Words& words);
// Schema.cpp
CommandResult TablesCommand(CommandContext& context, const Words& words);
CommandResult SchemaCommand(CommandContext& context, const Words& words);
CommandResult IndexesCommand(CommandContext& context, const Words& words);
CommandResult DatabasesCommand(CommandContext& context, const Words& words);
// FilesAndDatabases.cpp
CommandResult OutputCommand(CommandContext& context, const Words& words);
CommandResult OnceCommand(CommandContext& context, const Words& words);
CommandResult OpenCommand(CommandContext& context, const Words& words);
CommandResult DumpCommand(CommandContext& context, const Words& words);
CommandResult ImportCommand(CommandContext& context, const Words& words);
CommandResult BackupCommand(CommandContext& context, const Words& words);
CommandResult RestoreCommand(CommandContext& context, const Words& words);
// ScriptControl.cpp
CommandResult ReadCommand(CommandContext& context, const Words& words);
CommandResult BailCommand(CommandContext& context, const Words& words);
CommandResult EchoCommand(CommandContext& context, const Words& words);
CommandResult TimerCommand(CommandContext& context, const Words& words);
CommandResult ChangesCommand(CommandContext& context, const Words& words);
CommandResult PrintCommand(CommandContext& context, const Words& words);
CommandResult ExitCommand(CommandContext& context, const Words& words);
CommandResult HelpCommand(CommandContext& context, const Words& words);

namespace {

// The largest size_t, so the test against a row's upper limit never refuses a command that takes
// any number of words.
const std::size_t kMany = static_cast<std::size_t>(-1);

// RunCommand takes the first row whose name matches. A null help text marks a second name of the
// row above: CommandHelp leaves it out, but it still needs its own limits and function. Two names
// may share a function and differ in limits: .exit takes an optional code, .quit refuses one.
const CommandEntry kCommands[] = {
    // Output settings
    {".headers", 0, 1, "on|off", "column names before the rows (also .header)", HeadersCommand},
    {".header", 0, 1, "on|off", nullptr, HeadersCommand},
    {".mode", 0, 2, "[MODE] [TABLE]", "the output mode (none: which; TABLE: insert's)", ModeCommand},
    {".separator", 1, 2, "COL [ROW]", "the separators of cells and of rows", SeparatorCommand},
    {".nullvalue", 1, 1, "TEXT", "print NULL as TEXT", NullValueCommand},
    {".width", 0, kMany, "[N]...", "column widths (column, box, table, markdown)", WidthCommand},
    {".show", 0, 0, "", "the current settings", ShowCommand},
    // Schema
    {".tables", 0, 1, "[PATTERN]", "the tables and views LIKE PATTERN, in columns", TablesCommand},
    {".schema", 0, 1, "[PATTERN]", "the CREATE statements of the tables LIKE PATTERN", SchemaCommand},
    {".indexes", 0, 1, "[TABLE]", "the indexes (of the tables LIKE TABLE; also .indices)", IndexesCommand},
    {".indices", 0, 1, "[TABLE]", nullptr, IndexesCommand},
    {".databases", 0, 0, "", "the attached databases and their files", DatabasesCommand},
    // Files and databases
    {".output", 0, 1, "[FILE]", "results to FILE (none: to standard output again)", OutputCommand},
    {".once", 1, 1, "FILE", "the next statement's results to FILE", OnceCommand},
    {".open", 1, 2, "[--readonly] FILE", "close this database and open FILE", OpenCommand},
    {".dump", 0, kMany, "[PATTERN]...", "the database (its tables LIKE PATTERN) as SQL", DumpCommand},
    {".import", 2, 6, "[--csv] [--skip N] FILE TABLE", "the rows of a csv file into TABLE", ImportCommand},
    {".backup", 1, 2, "[DB] FILE", "copy the database (DB: an attached one) to FILE", BackupCommand},
    {".restore", 1, 2, "[DB] FILE", "replace the database by the one in FILE", RestoreCommand},
    // Script control
    {".read", 1, 1, "FILE", "run the statements and commands of FILE", ReadCommand},
    {".bail", 1, 1, "on|off", "stop a script at its first failure", BailCommand},
    {".echo", 1, 1, "on|off", "print each line of input before it runs", EchoCommand},
    {".timer", 1, 1, "on|off", "the time each line's statements took", TimerCommand},
    {".changes", 1, 1, "on|off", "the rows each line's statements changed", ChangesCommand},
    {".print", 0, kMany, "[TEXT]...", "print the texts, parted by blanks", PrintCommand},
    {".exit", 0, 1, "[CODE]", "leave with exit status CODE (0)", ExitCommand},
    {".quit", 0, 0, "", "leave", ExitCommand},
    {".help", 0, 1, "", "this text", HelpCommand},
};

// Carriage return and line feed count too, so a line that still has its line ending doesn't carry
// it into the last word.
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// The backslash escapes of a double-quoted word: \t \n \r \\ \" \'.
std::wstring Unescaped(const std::wstring& word)
{
    std::wstring out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept; the test also keeps the
        // read of the next character inside the word.
        if (word[i] != L'\\' || i + 1 == word.size()) {
            out += word[i];
            continue;
        }
        const wchar_t c = word[++i];
        // A character other than t, n and r stands for itself, which covers the backslash and both
        // quotes: \q gives q.
        out += c == L't' ? L'\t' : c == L'n' ? L'\n' : c == L'r' ? L'\r' : c;
    }
    return out;
}

// |text| cut at runs of white space; a word in single quotes keeps its
// blanks and loses its quotes, one in double quotes also has its backslash
// escapes read (.separator "\t"), as the sqlite3 shell reads them.
Words Split(const std::wstring& text)
{
    Words words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        std::wstring word;
        // A quote counts only as the first character of a word: a"b c" gives the two words a"b and
        // c".
        const wchar_t quote = text[i] == L'\'' || text[i] == L'"' ? text[i] : L'\0';
        if (quote != L'\0') {
            // Inside double quotes a backslash is stepped over together with the character after
            // it, so an escaped quote doesn't end the word: "a\"b" is cut as a\"b and then
            // unescaped to a"b. The step of two is taken only when a character follows, so end
            // never passes the size of the text.
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != quote)
                end += quote == L'"' && text[end] == L'\\' && end + 1 < text.size() ? 2 : 1;
            word = text.substr(i + 1, end - i - 1);
            if (quote == L'"')
                word = Unescaped(word);
            // Without a closing quote the word runs to the end of the text, and i lands one past
            // the size, which ends the loop. Text right after a closing quote starts a new word:
            // 'a'b gives a and b.
            i = end + 1;
        } else {
            while (i < text.size() && !IsBlank(text[i]))
                word += text[i++];
        }
        // An empty pair of quotes is pushed as an empty word and counts as an argument, which is
        // how an empty text can be passed.
        words.push_back(std::move(word));
    }
    return words;
}

// One template for wide and narrow lines; the characters compared are ASCII, so the same literals
// fit both. An empty or blank line gives false.
template <typename Text>
bool StartsWithDot(const Text& line)
{
    for (const auto c : line) {
        if (c != ' ' && c != '\t')
            return c == '.';
    }
    return false;
}

} // namespace

// Returns Failed so that a caller can report and leave in one return statement.
CommandResult Failure(const std::string& message)
{
    ReportLine(message);
    return CommandResult::Failed;
}

bool BooleanValue(const std::wstring& word)
{
    std::wstring lower;
    for (const wchar_t c : word)
        lower += c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    if (lower == L"on" || lower == L"yes" || lower == L"true")
        return true;
    if (lower == L"off" || lower == L"no" || lower == L"false")
        return false;
    // A word of digits only is true unless its value is zero: 2 is true, 00 is false. An empty
    // word, -1 or 1.5 falls through to the message.
    bool digits = !lower.empty();
    long value = 0;
    for (std::size_t i = 0; i < lower.size() && digits; ++i) {
        digits = lower[i] >= L'0' && lower[i] <= L'9';
        value = value * 10 + (lower[i] - L'0');
        // The cap keeps a long row of digits from overflowing, even with a 32-bit long, and can't
        // turn a nonzero value into zero.
        if (value > 1000000)
            value = 1000000;
    }
    if (digits)
        return value != 0;
    ReportLine("not a boolean value: \"" + tavo_host::ToUtf8(word) + "\", taken as off");
    return false;
}

bool Query(CTAVODBOperation& db, const std::wstring& sql, std::vector<Row>& rows)
{
    bool ok = false;
    try {
        ok = db.ReadFromTable(sql);
    } catch (CTAVODBException&) {
        ok = false;
    }
    // The rows are taken after a failure as well, then cleared below, so a caller never gets part
    // of a failed query's result.
    rows = TakeRows(db, false);
    if (!ok) {
        ReportLine(LastError(db));
        rows.clear();
    }
    return ok;
}

std::string CommandHelp()
{
    std::string help;
    for (const CommandEntry& entry : kCommands) {
        if (entry.help == nullptr)
            continue;  // another name of the command before it
        std::string head = std::string(entry.name) + (entry.usage[0] != '\0' ? " " : "") + entry.usage;
        // The help texts start at column 24. A head of 23 characters, as .open has, gets one
        // blank; one of 24 or more would touch its text, so the text goes to the next line,
        // indented by 24.
        if (head.size() < 24)
            head.resize(24, ' ');
        else
            head += "\n" + std::string(24, ' ');
        help += head + entry.help + "\n";
    }
    return help;
}

bool IsCommand(std::wstring_view line)
{
    return StartsWithDot(line);
}

bool IsCommand(std::string_view line)
{
    return StartsWithDot(line);
}

CommandResult RunCommand(CommandContext& context, const std::wstring& line)
{
    const Words words = Split(line);
    if (words.empty())
        return CommandResult::Done;
    const std::string name = tavo_host::ToUtf8(words.front());
    // The empty case has returned above, so the subtraction can't wrap round.
    const std::size_t arguments = words.size() - 1;
    for (const CommandEntry& entry : kCommands) {
        if (name != entry.name)
            continue;
        // Checked before the call, so a function can index the words up to its row's minimum
        // without testing: .backup gets a list of two or three words, its name included.
        if (arguments < entry.fewest || arguments > entry.most)
            return Failure("wrong arguments to " + name + " (try .help)");
        const CommandResult result = entry.run(context, words);
        // Reached whatever the command returned, Failed and Quit included, but not when it throws:
        // the exception goes on to the caller.
        FlushResults();
        return result;
    }
    // Names must match whole and in case, so .TABLES and .tab both end here.
    return Failure("unknown command '" + name + "' (try .help)");
}

} // namespace tavosql
