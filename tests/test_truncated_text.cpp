// Text that ends inside a multi-byte UTF-8 sequence: every read decodes the
// sequence to U+FFFD and ends the cell (or key) right after it.
#include "TestSupport.h"

#include <cwchar>

using namespace tavotest;

namespace {

class TruncatedTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        // "A", then the first bytes of a 2-, 3- and 4-byte sequence, the text
        // ending there; the blob b rides along for ReadBlobSQL.
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(n INTEGER, v TEXT, b BLOB);"
                                  L"INSERT INTO t VALUES(1, CAST(x'41C3' AS TEXT), x'00'),"
                                  L"(2, CAST(x'41E282' AS TEXT), x'00'), (3, CAST(x'41F09F' AS TEXT), x'00'),"
                                  L"(4, CAST(x'41F09F98' AS TEXT), x'00')"));
    }

    static void ExpectCut(const wchar_t* cell)
    {
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(std::wcslen(cell), 2u);
        EXPECT_EQ(std::wstring(cell), std::wstring(L"A\uFFFD"));
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(TruncatedTextTest, EveryReadEndsTheCellAfterTheReplacement)
{
    const std::wstring sql = L"SELECT v, v, n FROM t ORDER BY n";
    ASSERT_TRUE(db.ReadFromTable(sql));
    ASSERT_EQ(db.GetTableValues().size(), 4u);
    for (const auto& row : db.GetTableValues())
        ExpectCut(row[0]);
    ReleaseCells(db.GetTableValues());

    ASSERT_TRUE(db.ReadListFromTable(sql));
    for (const auto& row : db.GetListTableValues())
        ExpectCut(row[0]);
    ReleaseCells(db.GetListTableValues());

    // As key and as value of the keyed read: all four keys are equal.
    ASSERT_TRUE(db.ReadMapFromTable(sql));
    ASSERT_EQ(db.GetMapTableValues().size(), 4u);
    for (const auto& entry : db.GetMapTableValues()) {
        EXPECT_EQ(entry.first, std::wstring(L"A\uFFFD"));
        ExpectCut(entry.second[0]);
    }
    ReleaseCells(db.GetMapTableValues());

    std::list<TAVO::_SResultRowWithBlob> records;
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b, v FROM t ORDER BY n", records));
    ASSERT_EQ(records.size(), 4u);
    for (const auto& record : records)
        ExpectCut(record.vRow[0]);
    ReleaseRecords(records);

    int rows = 0;
    ASSERT_TRUE(db.ForEachRow(sql, {}, [&rows](const std::vector<const wchar_t*>& cells) {
        ExpectCut(cells[0]);
        ++rows;
        return true;
    }));
    EXPECT_EQ(rows, 4);
}

TEST_F(TruncatedTextTest, TheMessageOfAFailureEndsWhereItShould)
{
    // A name ending inside a sequence, quoted back in SQLite's message.
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT * FROM " + std::wstring(L"\u00E9")));
    EXPECT_EQ(db.GetLastErrorMessage(), L"no such table: \u00E9");
}

} // namespace
