// GetLastErrorOffset: where in the host's SQL text SQLite placed a compile
// error, in the host's wide characters, for every member that takes SQL text;
// -1 after a success and for failures without a place.
#include "TestSupport.h"

#include <functional>
#include <string>

using namespace tavotest;

namespace {

// The position of |token| in |sql|, after |after| (the failing statement
// may repeat text of an earlier one).
int PositionOf(const std::wstring& sql, const std::wstring& token, std::size_t after = 0)
{
    const std::size_t at = sql.find(token, after);
    // A token that is not found fails the test here, so the -1 that npos turns into cannot pass as
    // an expected offset.
    EXPECT_NE(at, std::wstring::npos) << Utf8(token);
    return static_cast<int>(at);
}

// Starts each test with a connected object and an empty table t, so that a query on t fails for
// its unknown column and not for a missing table. A fatal failure in SetUp keeps the test body
// from running.
class ErrorOffsetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, v)"));
    }
    // To be called after a successful statement. The cleared offset is -1 because 0 is a real
    // position, the first character of the text.
    void ExpectCleared()
    {
        EXPECT_EQ(db.GetLastErrorCode(), 0);
        EXPECT_EQ(db.GetLastErrorOffset(), -1);
    }

    TempDir dir;
    CTAVODBOperation db;
};

// A smiley is one code point, and two UTF-16 units on Windows.
const std::wstring kAccents = L"\u00E9\u4E2D\U0001F600";

TEST_F(ErrorOffsetTest, ExecuteSQLCountsFromTheStartOfTheWholeText)
{
    struct Case
    {
        const char* name;
        std::wstring sql;
        std::wstring token;  // where the error lies: its last occurrence
    };
    // The statements before the failing one really run, and the cases share one database, so the
    // names n, g and tr may each be created by one case only. The token "SELEC " ends in a blank
    // to keep it from matching SELECT.
    const Case cases[] = {
        {"one statement", L"SELECT nosuch FROM t", L"nosuch"},
        {"leading blanks", L"  \n\tSELECT v, nosuch FROM t", L"nosuch"},
        {"second statement", L"SELECT 1; SELECT  nosuch FROM t", L"nosuch"},
        {"syntax error after a line break", L"SELECT 1;\n  SELEC 2", L"SELEC "},
        {"non-ASCII text before it", L"SELECT '" + kAccents + L"'; SELECT '" + kAccents + L"', nosuch FROM t",
         L"nosuch"},
        {"non-ASCII name", L"SELECT 1; SELECT \u00FCnknown FROM t", L"\u00FCnknown"},
        {"comments and empty statements", L"-- a;\n SELECT 1; ;; /* b; */ SELECT 2;\n;SELECT nosuch FROM t",
         L"nosuch"},
        {"semicolons in strings and names", L"SELECT 'a;b', 1 AS \"c;d\"; SELECT [e;f] FROM t", L"[e;f]"},
        {"statements that change the schema first",
         L"CREATE TABLE n(a); INSERT INTO n VALUES(1); SELECT b FROM n", L"b FROM"},
        {"a trigger's body and its runs",
         L"CREATE TABLE g(x); CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO g VALUES(1); "
         L"INSERT INTO g VALUES(2); END; INSERT INTO t(v) VALUES(1); INSERT INTO t(v) VALUES(2); "
         L"SELECT nosuch FROM g",
         L"nosuch"},
        {"an EXPLAIN before it", L"EXPLAIN SELECT 1; SELECT 2; EXPLAIN SELECT 3; SELECT nosuch FROM t", L"nosuch"},
        {"an EXPLAIN that fails", L"SELECT 1; EXPLAIN SELECT nosuch FROM t; SELECT 2", L"nosuch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(db.ExecuteSQL(c.sql));
        EXPECT_EQ(db.GetLastErrorCode(), 1);
        // Positions count from the start of the whole text, not of the failing statement. In
        // "SELECT 1; SELECT  nosuch FROM t" the second statement begins at 10 and nosuch at 18, so
        // 18 is expected.
        EXPECT_EQ(db.GetLastErrorOffset(), static_cast<int>(c.sql.rfind(c.token)));
        // A success between the cases clears the error, so an offset left from one case cannot
        // satisfy the next.
        EXPECT_TRUE(db.ExecuteSQL(L"SELECT 1"));
        ExpectCleared();
    }
}

TEST_F(ErrorOffsetTest, WideCharactersAsTheHostCountsThem)
{
    // 'é' '中' and the smiley, then "'; SELECT ": the smiley is two units on Windows.
    const std::wstring sql = L"SELECT '" + kAccents + L"'; SELECT nosuch FROM t";
    EXPECT_FALSE(db.ExecuteSQL(sql));
    // Eight characters up to the quote, three for the accents or four on Windows, and ten for "';
    // SELECT " give 21 or 22. In UTF-8 the accents take 2 + 3 + 4 bytes, so a byte offset passed
    // on unconverted would be 27.
    const int expected = sizeof(wchar_t) == 2 ? 22 : 21;
    EXPECT_EQ(db.GetLastErrorOffset(), expected);
    EXPECT_EQ(sql.substr(static_cast<std::size_t>(expected), 6), L"nosuch");
}

TEST_F(ErrorOffsetTest, EveryMemberThatCompilesSQLText)
{
    const std::wstring bad = L"SELECT '" + kAccents + L"', nosuch FROM t";
    // This is 14, or 15 where the smiley takes two units; the UTF-8 byte offset would be 20.
    const int at = PositionOf(bad, L"nosuch");
    unsigned char* blob = nullptr;
    unsigned int size = 0;
    std::list<TAVO::_SResultRowWithBlob> records;
    const std::wstring file = ToWide(dir / L"file.bin");
    // The file has to exist so that SaveBinaryFile gets as far as compiling its statement.
    WriteBytes(dir / L"file.bin", "bytes");
    // The SQL comment puts non-ASCII text before the error, so byte and character positions differ
    // here too.
    const std::wstring insert = L"INSERT INTO t(v) /* " + kAccents + L" */ VALUES(nosuch)";
    const int insertAt = PositionOf(insert, L"nosuch");
    struct Case
    {
        const char* name;
        std::function<bool()> run;
        int offset;
    };
    // SaveDataToDBEx returns a row id, not a result, so its case derives success from the error
    // code.
    const Case cases[] = {
        {"ExecuteSQL", [&] { return db.ExecuteSQL(bad); }, at},
        {"SaveDataToDBEx", [&] { db.SaveDataToDBEx(bad); return db.GetLastErrorCode() == 0; }, at},
        {"ReadFromTable", [&] { return db.ReadFromTable(bad); }, at},
        {"ReadListFromTable", [&] { return db.ReadListFromTable(bad); }, at},
        {"ReadMapFromTable", [&] { return db.ReadMapFromTable(bad); }, at},
        {"ForEachRow", [&] { return db.ForEachRow(bad, {}, [](const auto&) { return true; }); }, at},
        {"ForEachTypedRow", [&] { return db.ForEachTypedRow(bad, {}, [](const auto&) { return true; }); }, at},
        {"SaveBlobSQL", [&] { return db.SaveBlobSQL(insert, nullptr, 0); }, insertAt},
        {"ReadBlobSQL (buffer)", [&] { return db.ReadBlobSQL(bad, blob, size); }, at},
        {"ReadBlobSQL (list)", [&] { return db.ReadBlobSQL(bad, records); }, at},
        {"SaveBinaryFile", [&] { return db.SaveBinaryFile(file.c_str(), insert.c_str()); }, insertAt},
        {"LoadBinaryFile", [&] { return db.LoadBinaryFile(file.c_str(), bad.c_str()); }, at},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(db.GetLastErrorCode(), 1);
        EXPECT_EQ(db.GetLastErrorOffset(), c.offset);
        // An accessor: reading it changes nothing.
        EXPECT_EQ(db.GetLastErrorOffset(), c.offset);
        EXPECT_TRUE(db.ExecuteSQL(L"SELECT 1"));
        ExpectCleared();
    }
}

TEST_F(ErrorOffsetTest, ANulRefusalGivesThePositionOfTheNul)
{
    // The NUL is appended as a character, which keeps the text after it; inside a literal it would
    // end the string early.
    const std::wstring sql = std::wstring(L"SELECT '\u4E2D';") + L'\0' + L" DROP TABLE t";
    // Eight characters up to the quote, then the Chinese character at 8, the quote at 9, the
    // semicolon at 10 and the NUL at 11. Counted in UTF-8 bytes it would be 13.
    const int at = 11;
    ASSERT_EQ(sql.find(L'\0'), 11u);
    unsigned char* blob = nullptr;
    unsigned int size = 0;
    struct Case
    {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"ExecuteSQL", [&] { return db.ExecuteSQL(sql); }},
        {"ReadFromTable", [&] { return db.ReadFromTable(sql); }},
        {"ForEachRow", [&] { return db.ForEachRow(sql, {}, [](const auto&) { return true; }); }},
        {"SaveBlobSQL", [&] { return db.SaveBlobSQL(sql, nullptr, 0); }},
        {"ReadBlobSQL", [&] { return db.ReadBlobSQL(sql, blob, size); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(db.GetLastErrorCode(), 21);
        EXPECT_EQ(db.GetLastErrorOffset(), at);
    }
    ReleaseCells(db.GetTableValues());
}

TEST_F(ErrorOffsetTest, NoPlaceForFailuresWhileRunningOrWithoutSQLText)
{
    // Takes id 1, so that the insert in the first case breaks the primary key with code 19.
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1, 'x')"));
    struct Case
    {
        const char* name;
        std::function<bool()> run;
        int code;
        // The object whose error is read afterwards; one case fails on bare, not on db.
        CTAVODBOperation* target;
    };
    CTAVODBOperation bare;
    // Code 1 alone does not tell whether there is a place. abs() of the smallest 64-bit integer
    // compiles and overflows only when run, and "SELECT (" fails to compile but at no position;
    // both give 1 with offset -1.
    const Case cases[] = {
        {"a constraint", [&] { return db.ExecuteSQL(L"SELECT 1; INSERT INTO t VALUES(1, 'again')"); }, 19, &db},
        {"a runtime error",
         [&] { return db.ForEachRow(L"SELECT abs(-9223372036854775808)", {}, [](const auto&) { return true; }); }, 1,
         &db},
        {"incomplete input", [&] { return db.ExecuteSQL(L"SELECT ("); }, 1, &db},
        {"a missing table", [&] { return db.ReadFromTable(L"SELECT * FROM nowhere"); }, 1, &db},
        {"a transaction", [&] { return db.CommitTransaction() == 0; }, 1, &db},
        {"detach", [&] { return db.DetachDatabase(L"nothing"); }, 1, &db},
        {"a connect refused", [&] { return db.ConnectDB(L"no separator", false); }, 14, &db},
        {"no database", [&] { return bare.ExecuteSQL(L"SELECT nosuch FROM t"); }, 21, &bare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each after a compile error that had a place: nothing of it stays.
        EXPECT_FALSE(db.ExecuteSQL(L"SELECT nosuch FROM t"));
        // "SELECT " takes positions 0 to 6, so nosuch stands at 7. This makes sure there is an old
        // offset that the next failure on db has to replace.
        EXPECT_EQ(db.GetLastErrorOffset(), 7);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(c.target->GetLastErrorCode(), c.code);
        EXPECT_EQ(c.target->GetLastErrorOffset(), -1);
    }
    ReleaseCells(db.GetTableValues());
    EXPECT_EQ(bare.GetLastErrorOffset(), -1);
    // An object without any call behind it already reports -1.
    CTAVODBOperation fresh;
    EXPECT_EQ(fresh.GetLastErrorOffset(), -1);
}

} // namespace
