/*
 * Turns the command-line arguments into an Options value or a one-line error, and holds the help
 * and version texts. ParseArguments first sorts the arguments into options and positional texts,
 * and checks combinations only after that pass, so the order of the options does not matter to
 * those checks. ReadFormat and FormatName translate between format names and Format values.
 * Nothing is printed or opened here; the caller gets texts and results back.
 */
#include "Options.h"

#include "host_text.h"

#include <climits>

namespace tavosql {

// Completes the "unknown format" message. It is written by hand, so a name added to ReadFormat has
// to be added here too.
const char kFormatNames[] = "table (or column), list, csv, tsv or json";

// Gives false for an unknown name and then leaves the caller's format as it was.
bool ReadFormat(const std::wstring& name, Format& format)
{
    std::wstring lower = name;
    // Folds ASCII letters only, without asking the locale: "CsV" becomes "csv", while any other
    // character stays and simply fails to match.
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    if (lower == L"table" || lower == L"column")
        format = Format::Table;
    else if (lower == L"list")
        format = Format::List;
    else if (lower == L"csv")
        format = Format::Csv;
    else if (lower == L"tsv")
        format = Format::Tsv;
    else if (lower == L"json")
        format = Format::Json;
    else
        return false;
    return true;
}

// The way back from ReadFormat, with one name per format: "column" was read as Table and so comes
// back as "table". The switch has no default label, which lets a compiler warn when a new Format
// value is not handled.
const char* FormatName(Format format)
{
    switch (format) {
    case Format::List: return "list";
    case Format::Csv: return "csv";
    case Format::Tsv: return "tsv";
    case Format::Json: return "json";
    case Format::Table: break;
    }
    return "table";
}

namespace {

// |text| as a count of milliseconds: digits only, at most INT_MAX.
bool ReadMilliseconds(const std::wstring& text, int& milliseconds)
{
    // INT_MAX, 2147483647, has ten digits, so a longer text is refused before any arithmetic and
    // the sum below cannot overflow long long. Leading zeros count towards the length: eleven
    // digits are refused even when their value is small.
    if (text.empty() || text.size() > 10)
        return false;
    long long value = 0;
    for (const wchar_t c : text) {
        // Signs, blanks and decimal points end up here too, so "-5" and "1.5" are refused.
        if (c < L'0' || c > L'9')
            return false;
        // "250" goes 2, 25, 250.
        value = value * 10 + (c - L'0');
    }
    // Ten digits can still be too many: 2147483648 passes the length test and is refused here. The
    // caller's value is written only after this last check.
    if (value > INT_MAX)
        return false;
    milliseconds = static_cast<int>(value);
    return true;
}

// Starts from a fresh ParseResult, so options read before the error are not handed on with it.
ParseResult Fail(const std::string& error)
{
    ParseResult result;
    result.error = error;
    return result;
}

} // namespace

// Expects the arguments without the program's name, since the first positional text becomes
// DATABASE. The first error found ends the parse.
ParseResult ParseArguments(const std::vector<std::wstring>& args)
{
    ParseResult result;
    Options& options = result.options;
    std::vector<std::wstring> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        // A lone "-" and an empty argument are positional, being shorter than two characters. An
        // SQL text that starts with a "--" comment looks like an option, so it has to follow a
        // bare "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != L'-') {
            positional.push_back(arg);
        } else if (arg == L"--") {
            // The first "--" is dropped; a second one is an ordinary positional text.
            optionsEnded = true;
        } else if (arg == L"-h" || arg == L"--help") {
            options.help = true;
        } else if (arg == L"--version") {
            options.version = true;
        } else if (arg == L"-i" || arg == L"--interactive") {
            options.interactive = true;
        } else if (arg == L"--create") {
            options.create = true;
        } else if (arg == L"--readonly") {
            options.readOnly = true;
        } else if (arg == L"--map") {
            options.map = true;
        } else if (arg == L"--log") {
            options.log = true;
        } else if (arg == L"--header") {
            // Both header options write the same field, so the last one given wins.
            options.header = 1;
        } else if (arg == L"--no-header") {
            options.header = 0;
        } else if (arg.compare(0, 7, L"--null=") == 0) {
            // 7 is the length of "--null=", and the number in compare and in substr must change
            // together with the literal; the same holds for the options below. "--null=" alone
            // gives an empty text, while "--null" without the sign is an unknown option.
            options.nullText = arg.substr(7);
        } else if (arg.compare(0, 15, L"--busy-timeout=") == 0) {
            if (!ReadMilliseconds(arg.substr(15), options.busyTimeout))
                return Fail("--busy-timeout takes milliseconds, a whole number from 0 to 2147483647");
        } else if (arg.compare(0, 9, L"--format=") == 0 || arg == L"--format") {
            // The one option that takes its value in two ways: "--format=csv", or "--format"
            // followed by "csv".
            std::wstring name;
            if (arg == L"--format") {
                if (i + 1 == args.size())
                    return Fail("--format needs a value");
                // Steps past the value so that the loop does not read it again as an argument.
                // Whatever follows is taken, so "--format --header" fails with "--header" as an
                // unknown format.
                name = args[++i];
            } else {
                name = arg.substr(9);
            }
            if (!ReadFormat(name, options.format))
                return Fail("unknown format '" + tavo_host::ToUtf8(name) + "': " + kFormatNames);
        } else {
            return Fail("unknown option '" + tavo_host::ToUtf8(arg) + "'");
        }
    }
    // Help and version need no DATABASE, so they leave before the checks below, with database and
    // sql not filled in. An unknown option anywhere before "--" has already failed in the loop,
    // even beside --help.
    if (options.help || options.version) {
        result.ok = true;
        return result;
    }
    // Must come before the checks that call positional.front(), which needs at least one element.
    if (positional.empty())
        return Fail("no DATABASE given");
    if (options.interactive && positional.size() > 1)
        return Fail("--interactive reads statements from standard input: no SQL arguments");
    if (positional.front().empty())
        return Fail("DATABASE is an empty text");
    if (options.readOnly && options.create)
        return Fail("--readonly opens an existing file: not with --create");
    // Only the exact text ":memory:" is compared.
    if (options.readOnly && positional.front() == L":memory:")
        return Fail("--readonly opens an existing file: not :memory:");
    options.database = positional.front();
    // Keeps the order given, so sql[0] is the text that reports call SQL argument 1. With DATABASE
    // alone the list is empty.
    options.sql.assign(positional.begin() + 1, positional.end());
    result.ok = true;
    return result;
}

// One string literal, joined from its pieces at compile time, so the pointer stays valid for the
// whole run and nobody frees it. The option list mirrors ParseArguments by hand: a change to an
// option there needs the same change here. A backslash meant for the reader is written doubled.
const char* UsageText()
{
    return "usage: tavodb-sql [OPTIONS] DATABASE [SQL]...\n"
           "\n"
           "Runs each SQL text through the TAVODB library on the database file\n"
           "DATABASE and prints the rows it gives; a text that begins with '.' is a\n"
           "dot command (.tables, .schema, ...). Without SQL texts, the statements are\n"
           "read from standard input (UTF-8), each run once its end has been read:\n"
           "a statement ends where SQLite's own rule (sqlite3_complete) says it does,\n"
           "at a ';' outside quotes, comments and trigger bodies, and may span lines;\n"
           "after the last such ';' a blank line ends a statement, and so does the\n"
           "end of the input. A line that begins with '.' where a statement may begin\n"
           "is a dot command. Running stops at the first failing statement or command.\n"
           "\n"
           "When standard input is a terminal, tavodb-sql DATABASE is an interactive\n"
           "shell: each statement runs as soon as its ';' is typed; .help there lists\n"
           "its commands (.tables, .schema, .headers, .mode, .nullvalue, .quit).\n"
           "Lines are edited with libedit on Linux (history in ~/.tavodb_sql_history)\n"
           "and with the console's own editing on Windows. Ctrl+C stops a running\n"
           "statement (\"interrupted\") or drops a half-typed one; the prompt stays.\n"
           "\n"
           "Options (anywhere before \"--\"):\n"
           "  --format=FMT  output format: table (default; column is the same), list,\n"
           "                csv, tsv or json, in any letter case\n"
           "  --header      column names as the first row (the default for table)\n"
           "  --no-header   no row of column names (the default for csv and tsv)\n"
           "  --null=TEXT   print SQL NULL as TEXT (all but json, which writes null)\n"
           "  --busy-timeout=MS\n"
           "                wait up to MS milliseconds for another connection's lock\n"
           "                instead of failing at once\n"
           "  --map         read through the keyed container: rows come sorted by\n"
           "                their first column (the key), which prints first\n"
           "  --create      create DATABASE when no file is there\n"
           "  --readonly    open DATABASE, an existing file, for reading only: every\n"
           "                write fails (\"attempt to write a readonly database\")\n"
           "  --log         after a failure, print the error log to standard error,\n"
           "                if this run could write it (else the log holds another\n"
           "                program's entries, and one line says where it is)\n"
           "  -i, --interactive\n"
           "                the interactive shell even when standard input is no\n"
           "                terminal (prompts included)\n"
           "  -h, --help    print this text and exit\n"
           "  --version     print the version and exit\n"
           "  --            end of options: later arguments are DATABASE and SQL\n"
           "\n"
           "Output, per statement, each row as it arrives (SQL NULL prints as an empty\n"
           "text unless --null says otherwise):\n"
           "  table  columns aligned by display width, two spaces apart, under a row\n"
           "         of column names and a line of dashes; the widths are measured\n"
           "         on the first 1000 rows, wider cells later push their row out;\n"
           "         control characters show as \\n, \\r, \\t or \\xHH; a blank\n"
           "         line between results; nothing for a statement without rows\n"
           "  list   the cells as they are, parted by '|' (the sqlite3 shell's default)\n"
           "  csv    RFC 4180: fields holding , \" CR or LF are quoted, quotes\n"
           "         doubled; lines end with CR LF\n"
           "  tsv    tab-separated; tab, LF, CR and backslash as \\t \\n \\r \\\\\n"
           "  json   an array of objects keyed by column name, one object per line\n"
           "         (as sqlite3 -json writes them): integers and reals as numbers\n"
           "         (a real in the fewest digits that read back as the same\n"
           "         value), texts as strings, a blob as a string of its bytes in\n"
           "         hexadecimal (as SQL's hex() gives them), NULL as null; \"[]\" for\n"
           "         a query without rows, nothing for other statements and for a\n"
           "         failed one\n"
           "Outside json a blob prints as its bytes read as UTF-8, up to the first\n"
           "zero byte. With --map, rows come from the keyed container, where NULL\n"
           "cannot be told from an empty text (json: every value a string).\n"
           "\n"
           "A DATABASE without a folder is taken in the current directory; on\n"
           "Windows '/' and '\\' both separate folders. A DATABASE that ends in '/'\n"
           "or '\\' names no file and is refused; :memory: is a database in memory.\n"
           "A locked database fails at once unless --busy-timeout (or\n"
           "\"PRAGMA busy_timeout=MS\") says to wait.\n"
           "\n"
           "A failure prints SQLite's message, then the statement's first line with\n"
           "where it stands (\"line N\" of standard input, or \"SQL argument N\", the\n"
           "SQL texts counted from 1), and a caret under the place of the error\n"
           "where SQLite gives one.\n"
           "\n"
           "Standard output that cannot be written (a pipe whose reader has gone, as\n"
           "with | head; a full disk) ends the run at once.\n"
           "\n"
           "Exit status: 0 success (the shell: unless standard output failed); 1 a\n"
           "statement or command failed (SQLite's message on standard error),\n"
           "standard output could not be written, or DATABASE is missing (without\n"
           "--create) or cannot be opened; 2 bad usage (one line on standard error).\n";
}

std::string VersionText()
{
    // Starts from a std::string because two C strings cannot be joined with +.
    return std::string("tavodb-sql ") + TAVODB_SQL_VERSION + "\n";
}

} // namespace tavosql
