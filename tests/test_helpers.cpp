// The header's inline helpers: ReleaseCells for every container the library
// fills (the sanitizer and Valgrind runs catch a leak or a double release),
// and SqlLiteral.
#include "TestSupport.h"

using namespace tavotest;

namespace {

TEST(Helpers, ReleaseCellsReleasesEveryCellAndEmptiesTheContainer)
{
    TempDir dir;
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    // The key 'a' occurs twice, so the keyed container meets a repeated key as well. The cells
    // include NULL, an empty blob and text beyond ASCII.
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(k, v, b); INSERT INTO t VALUES('a', 1, x'00'), ('a', NULL, x''), ('b', '\u00E9', NULL)"));
    ASSERT_TRUE(db.ReadFromTable(L"SELECT * FROM t"));
    ASSERT_TRUE(db.ReadListFromTable(L"SELECT * FROM t"));
    ASSERT_TRUE(db.ReadMapFromTable(L"SELECT * FROM t"));
    std::list<TAVO::_SResultRowWithBlob> records;
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b, k, v FROM t", records));
    EXPECT_EQ(records.size(), 3u);

    // The first three containers belong to db, while records belongs to the test; the same helper
    // serves them all.
    TAVO::ReleaseCells(db.GetTableValues());
    TAVO::ReleaseCells(db.GetListTableValues());
    TAVO::ReleaseCells(db.GetMapTableValues());
    TAVO::ReleaseCells(records);
    EXPECT_TRUE(db.GetTableValues().empty());
    EXPECT_TRUE(db.GetListTableValues().empty());
    EXPECT_TRUE(db.GetMapTableValues().empty());
    EXPECT_TRUE(records.empty());
    // Twice is harmless: the containers are empty.
    TAVO::ReleaseCells(db.GetTableValues());
    TAVO::ReleaseCells(records);
}

TEST(Helpers, SqlLiteralKeepsAnyTextOneLiteral)
{
    EXPECT_EQ(TAVO::SqlLiteral(L""), L"''");
    EXPECT_EQ(TAVO::SqlLiteral(L"it's"), L"'it''s'");
    // Each of the two quotes is doubled, which makes four, and the enclosing pair makes six.
    EXPECT_EQ(TAVO::SqlLiteral(L"''"), L"''''''");
    TempDir dir;
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    // Left undoubled, the quote after x would end the literal and the rest would run as SQL.
    const std::wstring hostile = L"x'); DROP TABLE t; -- \u00E9\u4E2D\U0001F600 \"q\"";
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(v); INSERT INTO t VALUES(" + TAVO::SqlLiteral(hostile) + L")"));
    ASSERT_TRUE(db.ReadFromTable(L"SELECT v FROM t"));
    ASSERT_EQ(db.GetTableValues().size(), 1u);
    // The text comes back unchanged from a table that still exists, so it was stored as one value.
    EXPECT_EQ(Texts(db.GetTableValues()[0]), std::vector<std::wstring>{hostile});
    TAVO::ReleaseCells(db.GetTableValues());
}

} // namespace
