// The command-line host tavodb-sql, run as a program on real database files:
// every output format, the keyed read, statements from standard input,
// failing statements, missing databases and bad usage.
#include "TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

using namespace tavotest;

namespace {

struct ToolRun
{
    int status = -1;
    std::string out;
    std::string err;
};

#ifdef _WIN32

// |arg| quoted for CommandLineToArgvW and the C runtime's parser.
std::wstring QuoteArg(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        out += arg[i];
    }
    return out + L'"';
}

HANDLE OpenInherited(const fs::path& path, bool write)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The build gives the program's path in the build machine's form (under
// Wine a Unix path, which names the same file on the current drive).
fs::path ToolPath()
{
    std::wstring path = Wide(TAVODB_SQL_TOOL);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return fs::absolute(fs::path(path));
}

int Launch(const fs::path& folder, const std::vector<std::wstring>& args, const fs::path& in, const fs::path& out,
           const fs::path& err)
{
    std::wstring command = QuoteArg(ToolPath().wstring());
    for (const std::wstring& arg : args)
        command += L" " + QuoteArg(arg);
    HANDLE input = OpenInherited(in, false);
    HANDLE output = OpenInherited(out, true);
    HANDLE error = OpenInherited(err, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    DWORD status = 255;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.wstring().c_str(),
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << ToolPath().u8string();
    }
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    return static_cast<int>(status);
}

#else

std::string QuoteArg(const std::string& arg)
{
    std::string out = "'";
    for (const char c : arg) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int Launch(const fs::path& folder, const std::vector<std::wstring>& args, const fs::path& in, const fs::path& out,
           const fs::path& err)
{
    std::string command = "cd " + QuoteArg(folder.u8string()) + " && " + QuoteArg(TAVODB_SQL_TOOL);
    for (const std::wstring& arg : args)
        command += " " + QuoteArg(Utf8(arg));
    command += " <" + QuoteArg(in.u8string()) + " >" + QuoteArg(out.u8string()) + " 2>" + QuoteArg(err.u8string());
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

class TavodbSqlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RawDb raw(dir / kDbName);
        raw.Exec(Utf8(L"CREATE TABLE t(id INTEGER, name TEXT, note TEXT);"
                      L"INSERT INTO t VALUES(1, 'Zo\u00EB', 'plain'), (2, '\u65E5\u672C\u8A9E', 'a,b'),"
                      L"(3, '\U0001F600x', 'say \"hi\"'),"
                      L"(4, NULL, 'tab' || char(9) || 'and' || char(10) || 'line');"));
    }

    // Runs the tool in the test's folder with |args|, |input| on its standard input.
    ToolRun Tool(const std::vector<std::wstring>& args, const std::string& input = "")
    {
        const fs::path in = io.path() / "in.txt";
        const fs::path out = io.path() / "out.txt";
        const fs::path err = io.path() / "err.txt";
        WriteBytes(in, input);
        ToolRun run;
        run.status = Launch(dir.path(), args, in, out, err);
        run.out = ReadBytes(out);
        run.err = ReadBytes(err);
        return run;
    }

    std::wstring Db() const { return ToWide(dir / kDbName); }

    static inline const std::wstring kDbName = L"d\u00E4t\u00E4.db";
    TempDir dir;
    TempDir io;  // the redirected streams, apart from the databases
};

const wchar_t kQuery[] = L"SELECT id, name, note FROM t ORDER BY id";

TEST_F(TavodbSqlTest, EachFormatPrintsTheRowsOfAQuery)
{
    struct Case
    {
        std::vector<std::wstring> options;
        std::string expected;
    };
    const std::string zoe = Utf8(L"Zo\u00EB");
    const std::string nihongo = Utf8(L"\u65E5\u672C\u8A9E");
    const std::string smiley = Utf8(L"\U0001F600x");
    const Case cases[] = {
        // Widths by display columns: the three CJK characters take six, the emoji two.
        {{},
         "1  " + zoe + "     plain\n"
         "2  " + nihongo + "  a,b\n"
         "3  " + smiley + "     say \"hi\"\n"
         "4          tab\\tand\\nline\n"},
        {{L"--format=table"},
         "1  " + zoe + "     plain\n"
         "2  " + nihongo + "  a,b\n"
         "3  " + smiley + "     say \"hi\"\n"
         "4          tab\\tand\\nline\n"},
        {{L"--format=csv"},
         "1," + zoe + ",plain\r\n"
         "2," + nihongo + ",\"a,b\"\r\n"
         "3," + smiley + ",\"say \"\"hi\"\"\"\r\n"
         "4,,\"tab\tand\nline\"\r\n"},
        {{L"--format", L"tsv"},
         "1\t" + zoe + "\tplain\n"
         "2\t" + nihongo + "\ta,b\n"
         "3\t" + smiley + "\tsay \"hi\"\n"
         "4\t\ttab\\tand\\nline\n"},
        {{L"--format=json"},
         "[[\"1\",\"" + zoe + "\",\"plain\"],[\"2\",\"" + nihongo + "\",\"a,b\"],[\"3\",\"" + smiley +
             "\",\"say \\\"hi\\\"\"],[\"4\",\"\",\"tab\\tand\\nline\"]]\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> args = c.options;
        args.push_back(Db());
        args.push_back(kQuery);
        SCOPED_TRACE(Utf8(args.front()));
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(TavodbSqlTest, EveryTextGivesItsOwnResult)
{
    const std::vector<std::wstring> texts = {L"CREATE TABLE u(x)", L"INSERT INTO u VALUES('\u00E9t\u00E9')",
                                             L"SELECT x, length(x) FROM u", L"SELECT 1; SELECT 2"};
    std::vector<std::wstring> args = {L"--format=json", Db()};
    args.insert(args.end(), texts.begin(), texts.end());
    ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[]\n[]\n[[\"" + Utf8(L"\u00E9t\u00E9") + "\",\"3\"]]\n[[\"1\"],[\"2\"]]\n");

    // In a table a blank line parts two results; statements without rows print nothing.
    run = Tool({Db(), L"SELECT 1", L"DELETE FROM u", L"SELECT 2, 3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\n\n2  3\n");
}

TEST_F(TavodbSqlTest, MapPrintsTheKeyFirstInKeyOrder)
{
    // Rows arrive newest first and print in key order.
    const ToolRun run =
        Tool({L"--map", L"--format=csv", Db(), L"SELECT name, id, note FROM t WHERE id < 4 ORDER BY id DESC"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              Utf8(L"Zo\u00EB,1,plain\r\n\u65E5\u672C\u8A9E,2,\"a,b\"\r\n\U0001F600x,3,\"say \"\"hi\"\"\"\r\n"));
}

TEST_F(TavodbSqlTest, StatementsFromStandardInputEndAtSemicolonsOrBlankLines)
{
    const std::string script = Utf8(
        L"CREATE TABLE s(a, b); CREATE TABLE audit(x);\n"
        L"CREATE TRIGGER tr AFTER INSERT ON s BEGIN\n"
        L"  INSERT INTO audit VALUES(new.a);\n"
        L"END;\n"
        L"INSERT INTO s VALUES(1,\r\n"
        L"  'zwei');\r\n"
        L"\n"
        L"INSERT INTO s VALUES(3, 'drei; vier');  -- a ';' in a comment\n"
        L"/* a block; comment */ SELECT a, b FROM s ORDER BY a;\n"
        L"SELECT count(*) FROM audit\n"
        L"\n"
        L"SELECT 'gr\u00FC\u00DF'\r\n");
    const ToolRun run = Tool({L"--format=json", Db()}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    // One line per statement: two tables, the trigger whole, two inserts, then the queries.
    EXPECT_EQ(run.out, "[]\n[]\n[]\n[]\n[]\n[[\"1\",\"zwei\"],[\"3\",\"drei; vier\"]]\n[[\"2\"]]\n[[\"" +
                           Utf8(L"gr\u00FC\u00DF") + "\"]]\n");
}

TEST_F(TavodbSqlTest, UnterminatedStatementsSpanLinesUntilABlankLineOrTheEnd)
{
    struct Case
    {
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        // One statement over three lines, without ';' at the end of the input.
        {"SELECT name\nFROM t\nWHERE id = 1", "[[\"" + Utf8(L"Zo\u00EB") + "\"]]\n"},
        {"SELECT id\r\n  FROM t\r\n  WHERE id < 3\r\n  ORDER BY id\r\n", "[[\"1\"],[\"2\"]]\n"},
        // After the last ';', a blank line (white space only) parts statements.
        {"SELECT 1;\nSELECT 2,\n3\n \t\nSELECT\n4\n", "[[\"1\"]]\n[[\"2\",\"3\"]]\n[[\"4\"]]\n"},
        // Blank lines inside a quote or before a ';' do not cut.
        {"SELECT 'a\n\nb';\nSELECT\n\n5;", "[[\"a\\n\\nb\"]]\n[[\"5\"]]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolRun run = Tool({L"--format=json", Db()}, c.input);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST_F(TavodbSqlTest, InteractiveShellFromAPipe)
{
    // --interactive: the shell's prompts and commands without a terminal.
    const std::string input =
        ".mode Json\n"
        "SELECT id FROM t\n"
        "  WHERE id > 3; SELECT\n"
        "'\u00e9';\n"
        ".tables\n"
        ".schema\n"
        ".headers off\n"
        "SELECT * FROM nope;\n"
        ".mode xml\n"
        ".headers maybe\n"
        ".tables extra\n"
        ".mode\n"
        ".quit\n"
        "SELECT 'not run';\n";
    const ToolRun run = Tool({L"-i", Db()}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "tavodb> tavodb>    ...> [[\"4\"]]\n"
              "   ...> [[\"\u00e9\"]]\n"
              "tavodb> t\n"
              "tavodb> CREATE TABLE t(id INTEGER, name TEXT, note TEXT);\n"
              "tavodb> tavodb> []\n"  // json prints the (empty) rows of a failed statement too
              "tavodb> tavodb> tavodb> tavodb> json\n"
              "tavodb> ");
    EXPECT_EQ(run.err,
              "tavodb-sql: no such table: nope\n"
              "tavodb-sql: unknown format 'xml': table, csv, tsv or json\n"
              "tavodb-sql: usage: .headers on|off\n"
              "tavodb-sql: wrong arguments to .tables (try .help)\n");

    // The end of the input runs the statement left unfinished.
    const ToolRun end = Tool({L"--interactive", L"--format=csv", Db()}, "SELECT 1,\n2");
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "tavodb>    ...>    ...> \n1,2\r\n");
}

TEST_F(TavodbSqlTest, FailingStatementStopsTheRunWithSqliteMessage)
{
    struct Case
    {
        std::vector<std::wstring> texts;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{L"SELECT 1", L"SELEC 2", L"SELECT 3"}, "1\n", "tavodb-sql: near \"SELEC\": syntax error\n"},
        {{L"SELECT * FROM nope"}, "", "tavodb-sql: no such table: nope\n"},
        // Rows read before the failure in the same text are printed.
        {{L"SELECT '\u00E4'; SELECT * FROM nope"}, Utf8(L"\u00E4\n"), "tavodb-sql: no such table: nope\n"},
        // Raised by the library (code 18) rather than reported by the result.
        {{L"SELECT zeroblob(1000000001)"}, "", "tavodb-sql: string or blob too big\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.texts.back()));
        std::vector<std::wstring> args = {Db()};
        args.insert(args.end(), c.texts.begin(), c.texts.end());
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(TavodbSqlTest, FailureFromStandardInputAndLogOption)
{
    const ToolRun run = Tool({L"--log", Db()}, "SELECT 1;\nINSERT INTO nope VALUES(1);\nSELECT 2;\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "1\n");
    EXPECT_EQ(run.err.rfind("tavodb-sql: no such table: nope\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\r\nSQL : INSERT INTO nope VALUES(1);\r\nMSG : no such table: nope\r\n"), std::string::npos)
        << run.err;
}

TEST_F(TavodbSqlTest, DatabaseMustExistUnlessCreateIsGiven)
{
    ToolRun run = Tool({L"missing.db", L"SELECT 1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("tavodb-sql: cannot open 'missing.db'"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / L"missing.db"));

    // A bare name lies in the current directory.
    run = Tool({L"--create", L"n\u00E9u.db", L"CREATE TABLE x(y)", L"INSERT INTO x VALUES(7)"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(dir / L"n\u00E9u.db"));
    run = Tool({L"n\u00E9u.db", L"SELECT y FROM x"});
    EXPECT_EQ(run.out, "7\n");

    // A folder is no database: the library raises on the failed open.
    fs::create_directory(dir / L"folder.db");
    run = Tool({L"folder.db", L"SELECT 1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tavodb-sql: cannot open 'folder.db': unable to open database file\n");
}

TEST_F(TavodbSqlTest, BadUsageExitsWithTwoAndOneLineSayingWhat)
{
    struct Case
    {
        std::vector<std::wstring> args;
        std::string what;
    };
    const Case cases[] = {
        {{}, "no DATABASE given"},
        {{L"--bogus", Db()}, "unknown option '--bogus'"},
        {{L"--format=xml", Db(), L"SELECT 1"}, "unknown format 'xml': table, csv, tsv or json"},
        {{L"--format"}, "--format needs a value"},
        {{L"--create"}, "no DATABASE given"},
        {{L"--", L""}, "DATABASE is an empty text"},
        {{L"-i", Db(), L"SELECT 1"}, "--interactive reads statements from standard input: no SQL arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = Tool(c.args, "SELECT 1;\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tavodb-sql: " + c.what + " (try tavodb-sql --help)\n");
    }

    const ToolRun help = Tool({L"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tavodb-sql [OPTIONS] DATABASE [SQL]...\n", 0), 0u);
    EXPECT_NE(help.out.find("--format=FMT"), std::string::npos);
    EXPECT_EQ(help.err, "");

    // --version wins over a database and SQL, as --help does.
    const ToolRun version = Tool({Db(), L"--version", L"SELECT 1"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavodb-sql " TAVODB_SQL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(TavodbSqlTest, FormatsInAnyLetterCase)
{
    for (const wchar_t* option : {L"--format=CSV", L"--format=Csv", L"--format=cSv"}) {
        const ToolRun run = Tool({option, Db(), L"SELECT 1, 'a'"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "1,a\r\n");
    }
    const ToolRun run = Tool({L"--format", L"JSON", Db(), L"SELECT 1"});
    EXPECT_EQ(run.out, "[[\"1\"]]\n");
}

} // namespace
