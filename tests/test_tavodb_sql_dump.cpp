// .dump (WriteDump): the sqlite3 shell's text, byte for byte, for the same
// database; a database rebuilt from it equals the original, texts with NULs
// included; the text reaches the output in pieces, as it is made.
#include "Dump.h"

#include "TestSupport.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace tavotest;

namespace {

// Every kind of value and schema object; reals only with exact short
// renderings (the digits of the others come from long double arithmetic,
// which differs between builds). Recorded from the sqlite3 shell 3.40.1.
const char kFixture[] = u8R"(CREATE TABLE t(a INTEGER PRIMARY KEY AUTOINCREMENT, b TEXT, c REAL, d BLOB, e);
INSERT INTO t(b, c, d, e) VALUES('it''s', 1.5, X'00ff10', NULL), ('line1' || char(10) || 'line2', 0.25, X'', 9223372036854775807), ('cr' || char(13) || 'x' || char(10), 100.0, NULL, -9223372036854775808), ('\n lit' || char(10) || 'x', -1e999, NULL, 1e999), ('', -0.0, zeroblob(3), 123456789012.0), ('x', 1e16, NULL, 1e15), ('Grüße 日本 😀', -2.5, NULL, -9.2233720368547758e18), ('\n\012(\n0)' || char(10), 0.0625, NULL, 'text'), (NULL, NULL, X'DEADBEEF', 3);
DELETE FROM t WHERE a = 6;
CREATE INDEX ib ON t(b);
CREATE VIEW v AS SELECT a FROM t;
CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;
CREATE TABLE "we""ird"(x);
INSERT INTO "we""ird" VALUES(1);
CREATE TABLE plain(x, y);
INSERT INTO plain VALUES(1, 2), (1, 3);
CREATE TABLE "select"("a b", [order], c_1, "Maß");
INSERT INTO "select" VALUES('a', 2, 3, 4);
CREATE TABLE wr(x PRIMARY KEY, y) WITHOUT ROWID;
INSERT INTO wr VALUES('k', 1);
CREATE TABLE g(a, b AS (a * 2), c GENERATED ALWAYS AS (a + 1) STORED);
INSERT INTO g(a) VALUES(5);
CREATE INDEX pi ON plain(x) -- a comment at the end
;
CREATE TABLE empty(x);
CREATE TABLE c(x -- a comment inside
);
ANALYZE;
)";
const char kFixtureDump[] = u8R"(PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE t(a INTEGER PRIMARY KEY AUTOINCREMENT, b TEXT, c REAL, d BLOB, e);
INSERT INTO t VALUES(1,'it''s',1.5,X'00ff10',NULL);
INSERT INTO t VALUES(2,replace('line1\nline2','\n',char(10)),0.25,X'',9223372036854775807);
INSERT INTO t VALUES(3,replace(replace('cr\rx\n','\r',char(13)),'\n',char(10)),100.0,NULL,-9223372036854775808);
INSERT INTO t VALUES(4,replace('\n lit\012x','\012',char(10)),-1e999,NULL,1e999);
INSERT INTO t VALUES(5,'',0.0,X'000000',123456789012.0);
INSERT INTO t VALUES(7,'Grüße 日本 😀',-2.5,NULL,-9223372036854775808.0);
INSERT INTO t VALUES(8,replace('\n\012(\n0)(\n1)','(\n1)',char(10)),0.0625,NULL,'text');
INSERT INTO t VALUES(9,NULL,NULL,X'deadbeef',3);
CREATE TABLE IF NOT EXISTS "we""ird"(x);
INSERT INTO "we""ird" VALUES(1);
CREATE TABLE plain(x, y);
INSERT INTO plain VALUES(1,2);
INSERT INTO plain VALUES(1,3);
CREATE TABLE IF NOT EXISTS "select"("a b", [order], c_1, "Maß");
INSERT INTO "select" VALUES('a',2,3,4);
CREATE TABLE wr(x PRIMARY KEY, y) WITHOUT ROWID;
INSERT INTO wr VALUES('k',1);
CREATE TABLE g(a, b AS (a * 2), c GENERATED ALWAYS AS (a + 1) STORED);
INSERT INTO g VALUES(5);
CREATE TABLE empty(x);
CREATE TABLE c(x -- a comment inside
);
ANALYZE sqlite_schema;
INSERT INTO sqlite_stat1 VALUES('t','ib','8 1');
INSERT INTO sqlite_stat1 VALUES('we"ird',NULL,'1');
INSERT INTO sqlite_stat1 VALUES('plain','pi','2 2');
INSERT INTO sqlite_stat1 VALUES('select',NULL,'1');
INSERT INTO sqlite_stat1 VALUES('wr','wr','1 1');
INSERT INTO sqlite_stat1 VALUES('g',NULL,'1');
DELETE FROM sqlite_sequence;
INSERT INTO sqlite_sequence VALUES('t',9);
CREATE INDEX ib ON t(b);
CREATE VIEW v AS SELECT a FROM t;
CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;
CREATE INDEX pi ON plain(x) -- a comment at the end

;
COMMIT;
)";

// Texts the sqlite3 shell cuts at their first NUL, and reals whose 20 digits
// it writes: compared with the shell where it runs, and by rebuilding.
const char kNuls[] = u8R"(CREATE TABLE nul(id INTEGER PRIMARY KEY, x);
INSERT INTO nul(x) VALUES('a' || char(0) || 'b'), (char(0)), (char(0, 0)), ('it''s' || char(0) || char(10) || char(13)),
  ('\n' || char(10) || char(0) || 'x'), (CAST(X'00' AS TEXT));
)";
const char kReals[] = u8R"(CREATE TABLE reals(r REAL);
INSERT INTO reals VALUES(0.1), (1e300), (2.5e-300), (9.2233720368547758e18), (1.5e19), (-1.0 / 3), (1e-5), (123456.789);
)";

// True when SQLite in this process writes and reads reals with the 80-bit
// long double arithmetic of the sqlite3 shell built here (gcc, mingw).
// Valgrind emulates long double with 64 bits, and so is it in the MSVC ABI:
// there the 20 digits of a real differ, and reading them back may give a
// neighbouring double (SQLite's own dump then does not round-trip either).
bool ShellsRealDigits()
{
    char digits[40];
    sqlite3_snprintf(sizeof digits, digits, "%!.20g", 0.1);
    return std::string(digits) == "0.10000000000000000555";
}

// The dump of |db| for |patterns|, and the sizes of the pieces it came in.
struct Dumped
{
    bool ok = false;
    std::string text;
    std::string error;
    std::size_t pieces = 0;
    std::size_t largest = 0;
};

Dumped Dump(CTAVODBOperation& db, const std::vector<std::wstring>& patterns = {})
{
    Dumped dumped;
    dumped.ok = tavosql::WriteDump(
        db, patterns,
        [&dumped](std::string_view piece) {
            dumped.text.append(piece.data(), piece.size());
            ++dumped.pieces;
            dumped.largest = std::max(dumped.largest, piece.size());
            return true;
        },
        dumped.error);
    return dumped;
}

// The sqlite3 shell, where it is installed (POSIX, on the search path);
// empty otherwise.
std::string Sqlite3Shell()
{
#ifndef _WIN32
    if (std::system("command -v sqlite3 >/dev/null 2>&1") == 0)
        return "sqlite3";
#endif
    return {};
}

// Runs the shell on |file| with |script| as standard input; its output.
std::string RunShell(const fs::path& file, const std::string& script, const fs::path& work)
{
    WriteBytes(work / "script.sql", script);
    const std::string command = "sqlite3 '" + file.string() + "' < '" + (work / "script.sql").string() + "' > '" +
                                (work / "out.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(work / "out.txt");
    return ReadBytes(work / "out.txt");
}

// Every row of every table and the schema of |file|, with each value's
// type and bytes: what makes two databases equal here.
std::string Contents(const fs::path& file)
{
    RawDb raw(file);
    std::ostringstream out;
    sqlite3_stmt* tables = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw.get(),
                                 "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name", -1,
                                 &tables, nullptr),
              SQLITE_OK);
    std::vector<std::string> names;
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const auto text = [tables](int i) {
            const auto* value = sqlite3_column_text(tables, i);
            return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string("NULL");
        };
        // Without its trailing line breaks: an index or trigger whose text
        // ends in a "--" comment comes back with one more, the line break
        // that ends the comment before the ';' (the sqlite3 shell's text).
        std::string sql = text(3);
        while (!sql.empty() && sql.back() == '\n')
            sql.pop_back();
        out << text(0) << " " << text(1) << " " << text(2) << " " << sql << "\n";
        if (text(0) == "table")
            names.push_back(text(1));
    }
    sqlite3_finalize(tables);
    for (const std::string& name : names) {
        std::string quoted = "\"";
        for (const char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(raw.get(), ("SELECT * FROM " + quoted).c_str(), -1, &rows, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << name << ": " << sqlite3_errmsg(raw.get());
            continue;
        }
        out << "rows of " << name << "\n";
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(rows); ++i) {
                const int type = sqlite3_column_type(rows, i);
                out << type << ":";
                if (type == SQLITE_FLOAT) {
                    char digits[40];
                    sqlite3_snprintf(sizeof digits, digits, "%!.20g", sqlite3_column_double(rows, i));
                    out << digits;
                } else {
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows, i));
                    out << std::string(bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(rows, i)));
                }
                out << "|";
            }
            out << "\n";
        }
        sqlite3_finalize(rows);
    }
    return out.str();
}

class DumpTest : public ::testing::Test
{
protected:
    // A database made by SQLite itself from |sql|, then opened by the library.
    void Make(const std::string& sql)
    {
        {
            RawDb raw(file);
            raw.Exec(sql);
        }
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"original.db"), false));
    }

    TempDir dir;
    fs::path file = dir / L"original.db";
    CTAVODBOperation db;
};

TEST_F(DumpTest, EveryKindOfValueAndSchemaObjectIsWrittenAsTheSqlite3ShellWritesIt)
{
    Make(kFixture);
    const Dumped dumped = Dump(db);
    ASSERT_TRUE(dumped.ok) << dumped.error;
    EXPECT_EQ(dumped.text, kFixtureDump);
    if (!Sqlite3Shell().empty()) {
        EXPECT_EQ(RunShell(file, ".dump\n", dir.path()), kFixtureDump) << "the sqlite3 shell no longer writes the recorded text";
    }
}

TEST_F(DumpTest, PatternsChooseTablesAndTheObjectsNamedLikeThemAsTheShellDoes)
{
    Make(kFixture);
    const std::string shell = Sqlite3Shell();
    const struct
    {
        std::vector<std::wstring> patterns;
        std::string command;
    } cases[] = {
        {{L"pl%"}, ".dump pl%"},
        {{L"t"}, ".dump t"},
        {{L"%e%"}, ".dump %e%"},
        {{L"i_"}, ".dump i_"},
        {{L"we\"ird", L"T%", L"sqlite_%"}, ".dump 'we\"ird' T% sqlite_%"},
        {{L"wr\\_", L"nothing"}, ".dump wr\\_ nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Dumped dumped = Dump(db, c.patterns);
        ASSERT_TRUE(dumped.ok) << dumped.error;
        EXPECT_EQ(dumped.text.rfind("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n", 0), 0u);
        if (!shell.empty()) {
            EXPECT_EQ(dumped.text, RunShell(file, c.command + "\n", dir.path()));
        }
    }
    // Recorded: the index and the view follow only when their own names match.
    const Dumped plain = Dump(db, {L"p%"});
    EXPECT_EQ(plain.text, "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE plain(x, y);\n"
                          "INSERT INTO plain VALUES(1,2);\nINSERT INTO plain VALUES(1,3);\n"
                          "CREATE INDEX pi ON plain(x) -- a comment at the end\n\n;\nCOMMIT;\n");
}

TEST_F(DumpTest, ADatabaseRebuiltFromTheDumpEqualsTheOriginalNulsAndAllRealsIncluded)
{
    Make(std::string(kFixture) + kNuls + (ShellsRealDigits() ? kReals : ""));
    const Dumped dumped = Dump(db);
    ASSERT_TRUE(dumped.ok) << dumped.error;
    // The shell's own text up to the tables it writes otherwise.
    EXPECT_NE(dumped.text.find("INSERT INTO nul VALUES(1,'a'||char(0)||'b');\n"), std::string::npos);
    EXPECT_NE(dumped.text.find("INSERT INTO nul VALUES(2,''||char(0)||'');\n"), std::string::npos);
    EXPECT_NE(dumped.text.find("INSERT INTO nul VALUES(4,replace(replace('it''s'||char(0)||'\\n\\r','\\r',char(13)),"
                               "'\\n',char(10)));\n"),
              std::string::npos);
    const std::string original = Contents(file);

    // Rebuilt by SQLite from the text...
    const fs::path copy = dir / L"rebuilt.db";
    {
        RawDb raw(copy);
        raw.Exec(dumped.text);
    }
    EXPECT_EQ(Contents(copy), original);
    // ... and by the sqlite3 shell, whose own dumps of both then agree.
    const std::string shell = Sqlite3Shell();
    if (!shell.empty()) {
        const fs::path loaded = dir / L"loaded.db";
        EXPECT_EQ(RunShell(loaded, dumped.text, dir.path()), "");
        EXPECT_EQ(Contents(loaded), original);
        std::string again = RunShell(loaded, ".dump\n", dir.path());
        const std::string comment = "-- a comment at the end\n";
        again.erase(again.find(comment) + comment.size(), 1);
        EXPECT_EQ(again, RunShell(file, ".dump\n", dir.path()));
    }
}

TEST_F(DumpTest, RealsWithTwentyDigitsAreTheShellsDigits)
{
    if (Sqlite3Shell().empty())
        GTEST_SKIP() << "no sqlite3 shell on the search path";
    if (!ShellsRealDigits())
        GTEST_SKIP() << "this process's long double arithmetic is not the sqlite3 shell's (Valgrind)";
    Make("CREATE TABLE reals(r REAL); INSERT INTO reals VALUES(0.1), (1e300), (2.5e-300), (9.2233720368547758e18),"
         "(1.5e19), (-1.0 / 3), (1e-5), (123456.789), (-9.2233720368547758e18), (4.9e-324), (1.7976931348623157e308);");
    const Dumped dumped = Dump(db);
    ASSERT_TRUE(dumped.ok) << dumped.error;
    EXPECT_EQ(dumped.text, RunShell(file, ".dump\n", dir.path()));
}

TEST_F(DumpTest, TheTextReachesTheOutputInPiecesAsItIsMade)
{
    Make("CREATE TABLE big(id INTEGER PRIMARY KEY, t TEXT);"
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000)"
         "INSERT INTO big SELECT x, printf('%.40c', 'x') FROM c;");
    const Dumped dumped = Dump(db);
    ASSERT_TRUE(dumped.ok) << dumped.error;
    EXPECT_GT(dumped.text.size(), 3000000u);
    EXPECT_GT(dumped.pieces, 40u);
    EXPECT_LT(dumped.largest, 70000u);
    EXPECT_EQ(dumped.text.substr(dumped.text.size() - 82),
              "INSERT INTO big VALUES(50000,'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx');\nCOMMIT;\n");
}

TEST_F(DumpTest, AnOutputThatFailsStopsTheDump)
{
    Make("CREATE TABLE big(id INTEGER PRIMARY KEY, t TEXT);"
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000)"
         "INSERT INTO big SELECT x, 'some text' FROM c;");
    for (const std::size_t failing : {1u, 3u}) {
        std::size_t calls = 0;
        std::string error;
        EXPECT_FALSE(tavosql::WriteDump(
            db, {}, [&](std::string_view) { return ++calls < failing; }, error));
        EXPECT_EQ(calls, failing);
        EXPECT_FALSE(error.empty());
    }
    // The database serves the next call as before: no savepoint left open.
    EXPECT_EQ(db.BeginTransaction(), 0);
    EXPECT_EQ(db.CommitTransaction(), 0);
}

TEST_F(DumpTest, InsideTheHostsTransactionTheDumpSeesItsRowsAndLeavesItOpen)
{
    Make("CREATE TABLE t(x);");
    ASSERT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('pending')"));
    const Dumped dumped = Dump(db);
    ASSERT_TRUE(dumped.ok) << dumped.error;
    EXPECT_EQ(dumped.text, "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE t(x);\n"
                           "INSERT INTO t VALUES('pending');\nCOMMIT;\n");
    EXPECT_EQ(db.RollbackTransaction(), 0);
    EXPECT_EQ(Dump(db).text, "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE t(x);\nCOMMIT;\n");
}

TEST_F(DumpTest, ADatabaseOpenForReadingOnlyIsDumped)
{
    {
        RawDb raw(file);
        raw.Exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    }
    ASSERT_TRUE(db.ConnectReadOnly(DbPath(dir.path(), L"original.db")));
    const Dumped dumped = Dump(db);
    ASSERT_TRUE(dumped.ok) << dumped.error;
    EXPECT_EQ(dumped.text, "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE t(x);\n"
                           "INSERT INTO t VALUES(1);\nCOMMIT;\n");
}

TEST_F(DumpTest, ATableThatCannotBeReadIsMarkedAndTheOthersAreWritten)
{
    {
        RawDb raw(file);
        raw.Exec("PRAGMA page_size=4096; CREATE TABLE t(x); INSERT INTO t VALUES(1), (2);"
                 "CREATE TABLE u(y); INSERT INTO u VALUES('ok');");
    }
    // t's first page (the second of the file) damaged.
    std::string bytes = ReadBytes(file);
    bytes[4096] = '\xFF';
    WriteBytes(file, bytes);
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"original.db"), false));
    const Dumped dumped = Dump(db);
    EXPECT_FALSE(dumped.ok);
    EXPECT_EQ(dumped.error, "database disk image is malformed");
    // Recorded from the sqlite3 shell.
    const char* shellText = "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE t(x);\n"
                            "/****** CORRUPTION ERROR *******/\nCREATE TABLE u(y);\nINSERT INTO u VALUES('ok');\n"
                            "ROLLBACK; -- due to errors\n";
    EXPECT_EQ(dumped.text, shellText);
    if (!Sqlite3Shell().empty()) {
        EXPECT_EQ(RunShell(file, ".dump\n", dir.path()), shellText);
    }
    // The setting the second attempt turned is back as it was.
    bool reverse = true;
    ASSERT_TRUE(db.ForEachTypedRow(L"PRAGMA reverse_unordered_selects", {}, [&](const std::vector<TAVO::Cell>& cells) {
        reverse = cells[0].integer != 0;
        return true;
    }));
    EXPECT_FALSE(reverse);
}

TEST(DumpWithoutDatabase, NoDatabaseGivesFalseAndAMessage)
{
    CTAVODBOperation db;
    std::string error;
    EXPECT_FALSE(tavosql::WriteDump(db, {}, [](std::string_view) { return true; }, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
