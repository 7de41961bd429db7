// tavodb-sql's options, dot commands and scripts against the sqlite3 shell:
// the same command line and standard input through both, the exit status,
// standard output and the files written compared byte for byte (error
// messages are each shell's own). Where the shell is not installed
// (Windows), the record made from it answers
// (tests/data/tavodb_sql_shell_commands.txt; TAVODB_SQL_RECORD=1 with the
// shell installed writes it anew).
#include "ToolRunner.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace tavotest;

namespace {

const fs::path& ToolPath()
{
    static const fs::path path = BuildProgram(TAVODB_SQL_TOOL);
    return path;
}

fs::path RecordPath()
{
    return BuildProgram(TAVODB_SQL_RECORD_FILE);
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// What a run leaves: its exit status, standard output and the files named
// by the case, as one text.
std::string Outcome(int status, const std::string& out, const std::vector<std::wstring>& names,
                    const std::vector<std::string>& files)
{
    std::string outcome = "status " + std::to_string(status) + "\n" + out;
    for (std::size_t i = 0; i < files.size(); ++i)
        outcome += "\n--- " + Utf8(names[i]) + "\n" + files[i];
    return outcome;
}

struct Case
{
    std::string name;
    std::vector<std::wstring> args;  // before the database
    std::vector<std::wstring> sql;   // after it
    std::string input;
    std::vector<std::wstring> files;  // written by the run, compared too
    bool anyFailure = false;          // any failing status counts as 1
};

const char kFixture[] =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE alpha(x); CREATE TABLE longer_name_here(y UNIQUE);"
    "CREATE INDEX t_name ON t(name);"
    "CREATE TRIGGER t_log AFTER INSERT ON t BEGIN UPDATE t SET name = upper(name) WHERE id = new.id; END;"
    "INSERT INTO t(name) VALUES('one'), ('two'), (NULL);";

const char kScript[] =
    ".mode list\n"
    "SELECT 1;\n"
    "SELECT nosuch;\n"
    "SELECT 2;\n"
    "INSERT INTO nope VALUES(1);\n"
    "SELECT 3;\n";

std::vector<Case> Cases()
{
    return {
        // Scripts go on after a failing statement, exit status 1; -bail and
        // .bail on stop at the first.
        {"script", {}, {}, kScript, {}},
        {"script-bail", {L"-bail"}, {}, kScript, {}},
        {"script-bail-command", {}, {}, std::string(".bail on\n") + kScript, {}},
        {"script-exit-code", {}, {}, ".mode list\nSELECT 1;\n.exit 3\nSELECT 2;\n", {}},
        {"script-exit-after-failure", {}, {}, ".mode list\nSELECT nosuch;\n.exit\n", {}},
        {"script-quit", {}, {}, ".mode list\nSELECT 1;\n.quit\nSELECT 2;\n", {}},
        {"script-unknown-command", {}, {}, ".mode list\n.frobnicate\nSELECT 1;\n", {}},
        {"read", {}, {}, ".mode list\n.once inner.sql\n.print \"SELECT 'inner';\" \"SELECT nosuch;\" \"SELECT 'after';\"\n"
                         ".read inner.sql\nSELECT 'outer';\n", {L"inner.sql"}},
        // Arguments stop at the first failure.
        {"arguments", {L"-list"}, {L"SELECT 1", L"SELECT nosuch", L"SELECT 2"}, "", {}, true},
        {"arguments-exit", {L"-list"}, {L"SELECT 1", L".exit 4", L"SELECT 2"}, "", {}},
        // The options, in their order, -cmd among them.
        {"csv-option", {L"-csv"}, {L"SELECT 1, '', NULL, 'a b'"}, "", {}},
        {"csv-header", {L"-csv", L"-header"}, {L"SELECT id, name FROM t"}, "", {}},
        {"double-dash", {L"--csv", L"--header", L"--nullvalue", L"N"}, {L"SELECT id, name FROM t"}, "", {}},
        {"noheader", {L"-header", L"-noheader", L"-list"}, {L"SELECT id, name FROM t"}, "", {}},
        {"separators", {L"-list", L"-separator", L";", L"-newline", L"ROW"}, {L"SELECT id, name FROM t"}, "", {}},
        {"separator-then-csv", {L"-separator", L";", L"-csv"}, {L"SELECT 1, 2"}, "", {}},
        {"cmd-order", {L"-cmd", L".mode csv", L"-separator", L";", L"-cmd", L"SELECT 1, 2"}, {L"SELECT 3, 4"}, "", {}},
        {"cmd-script", {L"-cmd", L".mode line", L"-cmd", L".headers on"}, {}, "SELECT 1 AS a, 2 AS bb;\n", {}},
        {"options-modes", {L"-ascii"}, {L"SELECT 1, 2 UNION ALL SELECT 3, 4"}, "", {}},
        {"option-tabs", {L"-tabs", L"-header"}, {L"SELECT id, name FROM t"}, "", {}},
        {"option-quote", {L"-quote"}, {L"SELECT id, name FROM t"}, "", {}},
        {"option-column", {L"-column"}, {L"SELECT id, name FROM t"}, "", {}},
        {"option-html-header", {L"-html", L"-header"}, {L"SELECT id, name FROM t"}, "", {}},
        {"option-markdown", {L"-markdown"}, {L"SELECT id, name FROM t"}, "", {}},
        {"option-echo", {L"-echo", L"-list"}, {}, "SELECT 1;  SELECT 2;\n.print x\n", {}},
        {"option-batch", {L"-batch", L"-list"}, {}, "SELECT 5;\n", {}},
        // The dot commands, from standard input and as arguments.
        {"headers", {L"-list"}, {L".header on", L"SELECT 1 AS a", L".headers off", L"SELECT 2 AS b"}, "", {}},
        {"mode-column-headers", {}, {L".mode column", L"SELECT 1 AS a", L".mode list", L"SELECT 2 AS b"}, "", {}},
        {"mode-insert-table", {}, {L".mode insert dest", L"SELECT id, name FROM t"}, "", {}},
        {"separator", {}, {}, ".mode list\n.separator \"\\t\" \"\\r\\n\"\nSELECT id, name FROM t;\n.separator ,\nSELECT 1, 2;\n", {}},
        {"nullvalue", {}, {}, ".mode csv\n.nullvalue 'no value'\nSELECT NULL, '';\n", {}},
        {"width", {}, {}, ".mode column\n.width 6 -4\nSELECT id, name FROM t;\n.width\nSELECT 1 AS a;\n", {}},
        {"tables", {}, {}, ".tables\n.tables %a%\n.tables nomatch\n.tables T\n", {}},
        {"indexes", {}, {}, ".indexes\n.indexes t\n.indexes L%\n", {}},
        {"schema", {}, {}, ".schema t\n.schema ALPHA\n.schema %name%\n.schema nomatch\n", {}},
        {"print", {}, {}, ".print a 'b c' \"d\\te\"\n.print\n", {}},
        {"changes", {}, {}, ".mode list\n.changes on\nSELECT 1;\nINSERT INTO alpha VALUES(1), (2);\nDELETE FROM alpha;  SELECT 2;\n"
                            ".changes off\nINSERT INTO alpha VALUES(3);\n", {}},
        {"echo", {}, {}, ".mode list\n.echo on\nSELECT 1;\n.print hi\n.echo off\nSELECT 2;\n", {}},
        {"output", {}, {}, ".mode list\n.output out.txt\nSELECT 1;\n.tables\n.output\nSELECT 2;\n", {L"out.txt"}},
        {"once", {}, {}, ".mode csv\n.once once.txt\nSELECT 'to file';\nSELECT 'to stdout';\n", {L"once.txt"}},
        // The commands of the files: .dump, .import, .backup, .restore.
        {"dump", {}, {L".dump"}, "", {}},
        {"dump-pattern", {}, {}, ".dump t% alpha\n", {}},
        {"import", {}, {}, ".import --csv data.csv fresh\n.import --csv --skip 1 data.csv fresh\n.mode list\n"
                           ".headers on\nSELECT *, typeof(a) FROM fresh;\n.schema fresh\n", {}},
        {"import-separators", {}, {}, ".mode list\n.separator ,\n.import data.csv alpha\nSELECT x FROM alpha;\n", {}},
        {"backup-restore", {}, {}, ".mode list\n.backup copy.db\nDELETE FROM t;\n.restore copy.db\nSELECT count(*) FROM t;\n"
                                   ".open copy.db\n.tables\n", {}},
        {"open", {}, {}, ".mode list\n.open other.db\nCREATE TABLE o(x);\nINSERT INTO o VALUES(7);\n.tables\n"
                         ".open modes.db\n.tables\n.open --readonly other.db\nSELECT x FROM o;\nINSERT INTO o VALUES(8);\n", {}},
    };
}

class TavodbSqlCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RawDb(dir / L"modes.db").Exec(kFixture);
        WriteBytes(dir / L"data.csv", "a,b,\"c d\"\r\n1,,\"x\"\"y\"\r\n\"\",2,\"multi\nline\"\r\n3,4\r\n");
    }

    void TearDown() override { Record().Save(); }

    static ShellRecord& Record()
    {
        static ShellRecord record(RecordPath(),
                                  "# The sqlite3 shell's outcomes for test_tavodb_sql_commands.cpp, in hexadecimal "
                                  "(TAVODB_SQL_RECORD=1 renews them)",
                                  Hex, FromHex);
        return record;
    }

    // A fresh copy of the fixture for each run, so that one run's writes
    // do not reach the next.
    std::string RunCase(const fs::path& program, const Case& c)
    {
        std::error_code ignored;
        fs::remove(dir / L"other.db", ignored);
        fs::remove(dir / L"run.db", ignored);
        fs::remove(dir / L"copy.db", ignored);
        fs::copy_file(dir / L"modes.db", dir / L"run.db");
        for (const std::wstring& file : c.files)
            fs::remove(dir / file, ignored);
        std::vector<std::wstring> args = c.args;
        args.push_back(L"run.db");
        args.insert(args.end(), c.sql.begin(), c.sql.end());
        const ToolRun run = RunTool(program, dir.path(), args, c.input, io.path());
        std::vector<std::string> files;
        for (const std::wstring& file : c.files)
            files.push_back(ReadBytes(dir / file));
        // A failing SQL argument ends the sqlite3 shell with SQLite's code,
        // tavodb-sql with 1: the status is compared as failed or not there.
        return Outcome(c.anyFailure && run.status != 0 ? 1 : run.status, run.out, c.files, files);
    }

    bool Answer(const Case& c, std::string& answer)
    {
        return Record().Answer(c.name, !shell.empty(), [&] { return RunCase(shell, c); }, answer);
    }

    const fs::path shell = FindSqlite3Shell();
    TempDir dir;
    TempDir io;
};

TEST_F(TavodbSqlCommandsTest, OptionsCommandsAndScriptsAsTheSqlite3ShellRunsThem)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string expected;
        ASSERT_TRUE(Answer(c, expected)) << "no sqlite3 shell and no record of " << c.name;
        EXPECT_EQ(RunCase(ToolPath(), c), expected);
    }
}

} // namespace

namespace {

class TavodbSqlCommandsOwnTest : public ::testing::Test
{
protected:
    void SetUp() override { RawDb(dir / L"own.db").Exec("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2);"); }

    ToolRun Run(const std::vector<std::wstring>& args, const std::string& input = "")
    {
        std::vector<std::wstring> all = args;
        all.insert(all.begin(), L"own.db");
        return RunTool(ToolPath(), dir.path(), all, input, io.path());
    }

    TempDir dir;
    TempDir io;
};

// .output and .once take a folder's path with '/' (and on Windows '\\'),
// and names beyond ASCII; the file holds the results as bytes, the same on
// every system (csv's CR LF as it is).
TEST_F(TavodbSqlCommandsOwnTest, OutputFilesTakePathsWithFolders)
{
    fs::create_directory(dir / L"sub");
    std::string script = ".mode csv\n.output sub/r\xC3\xA9sultat.csv\nSELECT x, 'a b' FROM t;\n.output\n"
                         ".once ./sub/once.txt\nSELECT 'once';\nSELECT 'after';\n";
#ifdef _WIN32
    script += ".once sub\\back.txt\nSELECT 'back';\n";
#endif
    const ToolRun run = Run({}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "after\r\n");
    EXPECT_EQ(ReadBytes(dir / L"sub/r\u00E9sultat.csv"), "1,\"a b\"\r\n2,\"a b\"\r\n");
    EXPECT_EQ(ReadBytes(dir / L"sub/once.txt"), "once\r\n");
#ifdef _WIN32
    EXPECT_EQ(ReadBytes(dir / L"sub/back.txt"), "back\r\n");
#endif
    // A file that cannot be made: a failure, and the results stay on standard output.
    const ToolRun missing = Run({L"-list", L".output nosuch/x.txt", L"SELECT 3"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("tavodb-sql: cannot open \"nosuch/x.txt\": ", 0), 0u) << missing.err;
}

// What differs from the sqlite3 shell or depends on the machine: -init,
// .timer's times, .databases' paths, .show, the messages of unknown
// commands and modes.
TEST_F(TavodbSqlCommandsOwnTest, InitTimerDatabasesShowAndMessages)
{
    WriteBytes(dir / L"init.sql", ".mode csv\n.headers on\nSELECT nosuch;\n");
    const ToolRun init = Run({L"-init", L"init.sql", L"SELECT x FROM t"});
    EXPECT_EQ(init.status, 1);  // the init file's failure counts
    EXPECT_EQ(init.out, "x\r\n1\r\n2\r\n");

    const ToolRun timer = Run({L"-list"}, ".timer on\nSELECT 1;\n.timer off\nSELECT 2;\n");
    EXPECT_EQ(timer.status, 0) << timer.err;
    EXPECT_EQ(timer.out.rfind("1\nRun Time: real ", 0), 0u) << timer.out;
    EXPECT_NE(timer.out.find(" user "), std::string::npos);
    EXPECT_EQ(timer.out.substr(timer.out.size() - 2), "2\n");

    const ToolRun databases = Run({L".databases"});
    EXPECT_EQ(databases.status, 0) << databases.err;
    EXPECT_EQ(databases.out.rfind("main: ", 0), 0u) << databases.out;
    EXPECT_NE(databases.out.find("own.db r/w\n"), std::string::npos) << databases.out;
    const ToolRun readOnly = Run({L"-readonly", L".databases"});
    EXPECT_NE(readOnly.out.find("own.db r/o\n"), std::string::npos) << readOnly.out;

    const ToolRun show = Run({L"-csv", L"-nullvalue", L"-", L".show"});
    EXPECT_NE(show.out.find("        mode: csv\n   nullvalue: \"-\"\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("colseparator: \",\"\nrowseparator: \"\\n\"\n"), std::string::npos) << show.out;

    const ToolRun unknown = Run({}, ".frob\n.mode xml\n.tables extra words\n");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "tavodb-sql: unknown command '.frob' (try .help)\n"
                           "tavodb-sql: unknown mode 'xml': aligned, list, csv, tabs, tsv, line, column, box, table, "
                           "markdown, html, insert, quote, ascii, json\n"
                           "tavodb-sql: wrong arguments to .tables (try .help)\n");
}

} // namespace
