// tavodb-sql's output modes against the sqlite3 shell, byte for byte: a
// table of statements x modes x settings, each run as the same script
// through both. Where the shell is installed its output is the answer (and
// the record below must agree with it); elsewhere (Windows) the answer is
// the record made from it (tests/data/tavodb_sql_shell_modes.txt;
// TAVODB_SQL_RECORD=1 with the shell installed writes it anew).
#include "ToolRunner.h"

#include <sqlite3.h>

#include <cstdio>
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

// The record's lines: NAME, a tab, the output with \\ \n \r \t and \xHH
// (other control bytes) escaped.
std::string Escape(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

struct Case
{
    std::string name;
    std::string script;
};

// Values of every type and the characters each mode treats apart: empty
// text and NULL, quotes, separators, control characters, CJK and emoji,
// markup, blobs with and without a zero byte, infinities and long reals.
const char kFixture[] =
    "CREATE TABLE v(i INTEGER, r REAL, t TEXT, b BLOB);"
    "INSERT INTO v VALUES(1, 1.5, 'plain', x'41'), (-20, 0.1, '', x'00ff'), (NULL, NULL, NULL, NULL),"
    "(300000000000, 2.0, 'a,b \"q\" it''s', x''),"
    "(4, 1e308 * 10, 'tab' || char(9) || 'x' || char(10) || 'y' || char(13) || char(10) || 'z', NULL),"
    "(5, 1e20, 'Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80', NULL),"
    "(6, 3.0e-5, '<&>''', x'3c263e'), (7, -123456.789, 'ctl' || char(1) || 'x' || char(127), NULL),"
    "(8, -0.5, ' lead; semi', x'20');";

const char kStatements[] =
    "SELECT * FROM v ORDER BY rowid;\n"
    "SELECT i AS \"a b\", t AS \"Zo\xC3\xAB\" FROM v WHERE i > 3 ORDER BY i;\n"
    "SELECT 1 AS x WHERE 0;\n"
    "SELECT 'abc' AS s UNION ALL SELECT 'a' || char(10) || 'bc' UNION ALL SELECT '';\n";

// json: the same but reals and blobs, whose json sqlite3 writes otherwise,
// and a query without rows, where sqlite3 writes nothing and tavodb-sql "[]".
const char kJsonStatements[] =
    "SELECT i, t FROM v ORDER BY rowid;\n"
    "SELECT 'x' AS \"k\"\"ey\", NULL AS n, 'a\\b' AS \"back\\slash\";\n";

std::vector<Case> Cases()
{
    const char* modes[] = {"list", "csv", "tabs", "line", "column", "box", "table", "markdown",
                           "html", "insert", "insert target_t", "quote", "ascii"};
    const char* settings[] = {
        ".headers on\n",
        ".headers off\n",
        ".headers on\n.nullvalue NUL\n.separator \";\" \"ROW\\n\"\n",
        ".headers on\n.width 3 -6 0 2\n",
    };
    std::vector<Case> cases;
    for (const char* mode : modes) {
        for (std::size_t s = 0; s < std::size(settings); ++s) {
            const std::string name = std::string(mode) + "/" + std::to_string(s);
            cases.push_back({name, ".mode " + std::string(mode) + "\n" + settings[s] + kStatements});
        }
    }
    cases.push_back({"json/0", std::string(".mode json\n") + kJsonStatements});
    cases.push_back({"json/1", std::string(".mode json\n.headers on\n.nullvalue NUL\n") + kJsonStatements});
    return cases;
}

class TavodbSqlModesTest : public ::testing::Test
{
protected:
    void SetUp() override { RawDb(dir / L"modes.db").Exec(kFixture); }

    // With TAVODB_SQL_RECORD set, the record holds what the shell wrote in
    // every test so far.
    void TearDown() override { Record().Save(); }

    static ShellRecord& Record()
    {
        static ShellRecord record(
            RecordPath(), "# The sqlite3 shell's outputs for test_tavodb_sql_modes.cpp (TAVODB_SQL_RECORD=1 renews them)",
            Escape, Unescape);
        return record;
    }

    ToolRun Run(const fs::path& program, const std::vector<std::wstring>& args, const std::string& input)
    {
        return RunTool(program, dir.path(), args, input, io.path());
    }

    // What the sqlite3 shell writes for |script|: from the shell itself, or
    // from the record. Empty |answer| and false when neither has it.
    bool Answer(const Case& c, std::string& answer)
    {
        return Record().Answer(
            c.name, !shell.empty(),
            [&] {
                const ToolRun run = Run(shell, {L"modes.db"}, c.script);
                EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
                return run.out;
            },
            answer);
    }

    const fs::path shell = FindSqlite3Shell();
    TempDir dir;
    TempDir io;
};

// True when SQLite in this process writes a real's 20 digits (insert and
// quote modes) with the 80-bit long double arithmetic of the sqlite3 shell
// the answers come from (gcc, mingw). In the MSVC ABI long double is double
// and the later digits differ, so those modes' answers do not apply there.
bool ShellsRealDigits()
{
    char digits[40];
    sqlite3_snprintf(sizeof digits, digits, "%!.20g", 0.1);
    return std::string(digits) == "0.10000000000000000555";
}

TEST_F(TavodbSqlModesTest, EveryModeWritesWhatTheSqlite3ShellWrites)
{
    const bool realDigits = ShellsRealDigits();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        if (!realDigits && (c.name.rfind("insert", 0) == 0 || c.name.rfind("quote", 0) == 0)) {
            std::printf("%s: left out, this build's long double is not the shell's (20-digit reals)\n",
                        c.name.c_str());
            continue;
        }
        std::string expected;
        ASSERT_TRUE(Answer(c, expected)) << "no sqlite3 shell and no record of " << c.name;
        const ToolRun run = Run(ToolPath(), {L"modes.db"}, c.script);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
}

// The columnar modes measure their widths on the first 1,000 rows: those
// (and the header) come out as the shell writes them for those rows alone;
// later, wider rows push their line out instead of widening the column.
TEST_F(TavodbSqlModesTest, ColumnarModesMatchTheShellOnTheirFirstThousandRows)
{
    const std::string rows = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1500) "
                             "SELECT n, replace(hex(zeroblob(n / 250)), '0', 'w') AS w FROM c";
    for (const char* mode : {"column", "box", "table", "markdown"}) {
        SCOPED_TRACE(mode);
        const Case first{std::string("first1000/") + mode,
                         ".mode " + std::string(mode) + "\n.headers on\n" + rows + " LIMIT 1000;\n"};
        std::string expected;
        ASSERT_TRUE(Answer(first, expected)) << "no sqlite3 shell and no record of " << first.name;
        const ToolRun run = Run(ToolPath(), {L"modes.db"}, ".mode " + std::string(mode) + "\n.headers on\n" + rows + ";\n");
        EXPECT_EQ(run.status, 0) << run.err;
        // The shell's text but its closing rule (table, box).
        std::string prefix = expected;
        if (std::string(mode) == "box" || std::string(mode) == "table")
            prefix.erase(prefix.rfind('\n', prefix.size() - 2) + 1);
        EXPECT_EQ(run.out.substr(0, prefix.size()), prefix);
        // Row 1,500 as wide as its cell, past the measured width.
        const std::size_t last = run.out.rfind("1500");
        ASSERT_NE(last, std::string::npos);
        EXPECT_NE(run.out.find(std::string(12, 'w'), last), std::string::npos);
    }
}

} // namespace
