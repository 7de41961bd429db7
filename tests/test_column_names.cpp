// GetColumnNames after each read: the names of the columns of the rows the
// latest read delivered, taken with the first row of the last statement that
// delivered one.
#include "TestSupport.h"

#include <functional>

using namespace tavotest;

namespace {

using Names = std::vector<std::wstring>;

class ColumnNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER, \u540D\u524D TEXT, b BLOB);"
                                  L"INSERT INTO t VALUES(1, 'x', x'01'), (2, 'y', x'02')"));
    }
    // Runs while db still exists, which the accessors need. It releases whatever the last read of
    // each kind left, so tests may end without cleaning up themselves.
    void TearDown() override
    {
        ReleaseCells(db.GetTableValues());
        ReleaseCells(db.GetListTableValues());
        ReleaseCells(db.GetMapTableValues());
        ReleaseRecords(records);
    }

    // Each read, by name, run on |sql|.
    std::vector<std::pair<const char*, std::function<bool(const std::wstring&)>>> Reads()
    {
        // The lambdas capture this, so the list must not outlive the fixture. Each one releases
        // the results of its own previous run first, which lets a test run many cases through the
        // same object.
        return {
            {"ReadFromTable", [this](const std::wstring& sql) {
                 ReleaseCells(db.GetTableValues());
                 return db.ReadFromTable(sql);
             }},
            {"ReadListFromTable", [this](const std::wstring& sql) {
                 ReleaseCells(db.GetListTableValues());
                 return db.ReadListFromTable(sql);
             }},
            {"ReadMapFromTable", [this](const std::wstring& sql) {
                 ReleaseCells(db.GetMapTableValues());
                 return db.ReadMapFromTable(sql);
             }},
            {"ReadBlobSQL", [this](const std::wstring& sql) {
                 ReleaseRecords(records);
                 return db.ReadBlobSQL(sql, records);
             }},
        };
    }

    TempDir dir;
    CTAVODBOperation db;
    // The blob read fills a list of the caller, while the other three reads fill tables reached
    // through db.
    std::list<TAVO::_SResultRowWithBlob> records;
};

TEST_F(ColumnNamesTest, EveryReadReportsTheNamesOfItsRows)
{
    struct Case
    {
        std::wstring sql;
        Names names;
    };
    // Duplicate names stay separate, and an expression without an alias is named by its own text.
    // The query without rows comes last on purpose: names from the case before it must be gone.
    const Case cases[] = {
        {L"SELECT b, id, \u540D\u524D FROM t", {L"b", L"id", L"\u540D\u524D"}},
        {L"SELECT id + 1, 'lit' AS \"Gr\u00FC\u00DFe \U0001F600\" FROM t", {L"id + 1", L"Gr\u00FC\u00DFe \U0001F600"}},
        {L"SELECT id AS a, id AS a FROM t", {L"a", L"a"}},
        {L"SELECT * FROM t WHERE 0", {}},
    };
    for (const auto& [name, read] : Reads()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + Utf8(c.sql));
            ASSERT_TRUE(read(c.sql));
            EXPECT_EQ(db.GetColumnNames(), c.names);
        }
    }
}

TEST_F(ColumnNamesTest, TextsOfSeveralStatementsReportTheLastThatDeliveredRows)
{
    // ReadBlobSQL runs only the first statement of a text.
    struct Case
    {
        std::wstring sql;
        Names names;
    };
    // In the third text the INSERT between the two queries delivers no row and so does not clear
    // anything; "c" wins because it comes later. The last text drops the table it creates, so that
    // each read can run it again.
    const Case cases[] = {
        // The same shape twice: the second statement's names, not the first's.
        {L"SELECT id AS first FROM t; SELECT id AS second FROM t", {L"second"}},
        {L"SELECT id AS first FROM t; SELECT id AS second FROM t WHERE 0", {L"first"}},
        {L"SELECT 1 AS a, 2 AS b; INSERT INTO t(id) VALUES(3); SELECT 4 AS c", {L"c"}},
        {L"CREATE TABLE u(x); DROP TABLE u", {}},
    };
    for (const auto& [name, read] : Reads()) {
        if (std::string(name) == "ReadBlobSQL")
            continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + Utf8(c.sql));
            ASSERT_TRUE(read(c.sql));
            EXPECT_EQ(db.GetColumnNames(), c.names);
        }
    }
}

TEST_F(ColumnNamesTest, AFailedReadKeepsOnlyWhatItDelivered)
{
    // This read leaves the name "id" behind, so the empty list after the failing read shows that
    // the old names were cleared and not merely never set.
    ASSERT_TRUE(db.ReadFromTable(L"SELECT id FROM t"));
    ReleaseCells(db.GetTableValues());
    EXPECT_FALSE(db.ReadFromTable(L"SELECT * FROM nowhere"));
    EXPECT_TRUE(db.GetColumnNames().empty());
    // The first statement delivers its rows before the second fails to compile, so the result is
    // false although names and cells are there. TearDown releases those cells.
    EXPECT_FALSE(db.ReadFromTable(L"SELECT id AS kept FROM t; SELECT * FROM nowhere"));
    EXPECT_EQ(db.GetColumnNames(), Names{L"kept"});
    // A statement member leaves the names of the latest read.
    EXPECT_TRUE(db.ExecuteSQL(L"SELECT 1 AS other"));
    EXPECT_EQ(db.GetColumnNames(), Names{L"kept"});
}

TEST_F(ColumnNamesTest, EmptyResultCallbacksDeliverNoRowAndNoNames)
{
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA empty_result_callbacks=ON"));
    ASSERT_TRUE(db.ReadFromTable(L"SELECT id FROM t WHERE 0"));
    EXPECT_TRUE(db.GetTableValues().empty());
    EXPECT_TRUE(db.GetColumnNames().empty());
}

} // namespace
