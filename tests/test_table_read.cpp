// Reading rows into the table and list containers: the cells and who owns
// them, values as SQLite renders them, several statements in one text,
// failures part-way, the containers' lives across reads and connections, and
// reads nested in a loop over rows in the forms the header calls sound.
#include "TestSupport.h"

#include <cstddef>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through a predefined macro and Clang through __has_feature. The
// second check sits in an #if of its own because a compiler without __has_feature could not parse
// the call.
#define TAVODB_TEST_ALLOCATED_SIZE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVODB_TEST_ALLOCATED_SIZE 1
#endif
#endif

#ifdef TAVODB_TEST_ALLOCATED_SIZE
// AddressSanitizer's allocator knows the size of every live allocation.
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

using namespace tavotest;

namespace {

using Cells = std::vector<std::vector<wchar_t*>>;
using Rows = std::vector<std::vector<std::wstring>>;

// Copies the text out of the cells, so results compare by content and outlast a release. The cells
// must still be alive when this is called.
Rows TextsOf(const Cells& cells)
{
    Rows rows;
    for (const auto& row : cells)
        rows.push_back(Texts(row));
    return rows;
}

// Copies the row vectors but not the cells: the result points at the same arrays as the container,
// so only one of the two may be released. Comparing two such copies compares addresses, which is
// how the tests below show that a cell was neither replaced nor moved.
template <class Container>
Cells CellsOf(const Container& container)
{
    return Cells(container.begin(), container.end());
}

// Every cell pointer of |cells|, inserted into |into|.
void CollectCells(const Cells& cells, std::set<wchar_t*>& into)
{
    // The set drops repeated pointers, so a size below the number of cells collected means that
    // two cells share an array.
    for (const auto& row : cells)
        into.insert(row.begin(), row.end());
}

// The keyed container as (key, row) pairs, in its order.
std::vector<std::pair<std::wstring, std::vector<wchar_t*>>> EntriesOf(
    const std::multimap<std::wstring, std::vector<wchar_t*>>& map)
{
    // A multimap keeps equal keys in insertion order, so two results can be compared element by
    // element. Keys compare as text, cells by address.
    return {map.begin(), map.end()};
}

void ExpectOneEntry(int code, const std::wstring& sql, const std::string& msg)
{
    const std::vector<LogEntry> entries = ReadLogEntries();
    // A failed ASSERT leaves only this helper, not the calling test. It is here to keep entries[0]
    // from being read when the log is empty.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, code);
    EXPECT_EQ(entries[0].sql, Utf8(sql));
    EXPECT_EQ(entries[0].msg, msg);
}

class ReadTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on an
    // open connection.
    void SetUp() override { ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"reads.db"), true)); }
    // The cells still in the containers are the test's to release.
    void TearDown() override
    {
        // This runs after every test of the fixture. A test that releases cells through a copy
        // must therefore not leave the same pointers in a container, or they would be released
        // twice.
        ReleaseCells(db.GetTableValues());
        ReleaseCells(db.GetListTableValues());
        ReleaseCells(db.GetMapTableValues());
    }

    // Members are destroyed in reverse order, so db goes first, while the directory holding its
    // database file still exists.
    TempDir dir;
    CTAVODBOperation db;
};

enum class Shape
{
    Table,
    List
};

// The tests that hold for both containers alike.
class ShapeTest : public ReadTest, public ::testing::WithParamInterface<Shape>
{
protected:
    bool Read(const std::wstring& sql)
    {
        return GetParam() == Shape::Table ? db.ReadFromTable(sql) : db.ReadListFromTable(sql);
    }
    Cells Captured()
    {
        // The two containers have different types. Converting both to Cells gives the branches a
        // common one and lets the tests ignore the shape.
        return GetParam() == Shape::Table ? CellsOf(db.GetTableValues()) : CellsOf(db.GetListTableValues());
    }
    Rows CapturedTexts() { return TextsOf(Captured()); }
    // Lets the host take the cells: the container keeps its (dangling) rows
    // until the next read empties it, so only the taken copy is released.
    Cells Take() { return Captured(); }
    // Releases through the taken copy, then clears the container so that TearDown does not meet
    // the same pointers again. Call it only while the container holds those same rows or none:
    // rows of a newer read would be dropped here without being released.
    void Release(Cells& cells)
    {
        for (auto& row : cells)
            ReleaseRow(row);
        if (GetParam() == Shape::Table)
            db.GetTableValues().clear();
        else
            db.GetListTableValues().clear();
    }
};

// The returned word becomes the suffix of the test name, so a failure reads as ".../Table" or
// ".../List" instead of an index.
std::string ShapeName(const ::testing::TestParamInfo<Shape>& info)
{
    return info.param == Shape::Table ? "Table" : "List";
}

TEST_P(ShapeTest, ValuesArriveAsSQLiteRendersThemDecodedToWideText)
{
    struct Case
    {
        // Pasted into the query as SQL source, so text values bring their own quotes.
        const wchar_t* expression;
        std::wstring expected;
    };
    // NULL and '' both come out as empty text, so the text alone cannot tell them apart. 1.0 / 3
    // shows 15 significant digits, and the bytes C3 BC are decoded as UTF-8 into the single
    // character U+00FC.
    const Case cases[] = {
        {L"NULL", L""},
        {L"''", L""},
        {L"42", L"42"},
        {L"-9223372036854775808", L"-9223372036854775808"},
        {L"1.5", L"1.5"},
        {L"0.1", L"0.1"},
        {L"2.0", L"2.0"},
        {L"1e300", L"1.0e+300"},
        {L"1.0 / 3", L"0.333333333333333"},
        {L"x'414243'", L"ABC"},
        {L"x'41004243'", L"A"},  // a blob reads as text up to its first zero byte
        {L"x''", L""},
        {L"x'C3BC'", L"\u00FC"},
        {L"x'41FF42'", L"A\uFFFDB"},  // one U+FFFD per ill-formed sequence
        {L"'Gr\u00FC\u00DFe \u65E5\u672C\u8A9E \U0001F600'", L"Gr\u00FC\u00DFe \u65E5\u672C\u8A9E \U0001F600"},
        {L"char(0x1F600, 0x4E2D)", L"\U0001F600\u4E2D"},
        {L"'line\nbreak'", L"line\nbreak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.expression));
        ASSERT_TRUE(Read(std::wstring(L"SELECT ") + c.expression));
        // Taken and released in each round, because the next read empties the container without
        // freeing the cells.
        Cells cells = Take();
        EXPECT_EQ(TextsOf(cells), Rows{{c.expected}});
        Release(cells);
    }
    // Checked once for all cases: ill-formed bytes and a blob cut at a zero byte do not count as
    // errors either.
    EXPECT_TRUE(ReadLogEntries().empty());
}

#ifdef TAVODB_TEST_ALLOCATED_SIZE
TEST_P(ShapeTest, NullIsAOneElementCellAndEveryCellItsOwnArray)
{
    ASSERT_TRUE(Read(L"SELECT NULL, '', 'abc', NULL"));
    const Cells cells = Captured();
    ASSERT_EQ(cells.size(), 1u);
    ASSERT_EQ(cells[0].size(), 4u);
    // Cells 0 and 3 are the NULLs. Each must be exactly one wchar_t, room for the terminator and
    // nothing else.
    EXPECT_EQ(__sanitizer_get_allocated_size(cells[0][0]), sizeof(wchar_t));
    EXPECT_EQ(__sanitizer_get_allocated_size(cells[0][3]), sizeof(wchar_t));
    EXPECT_GE(__sanitizer_get_allocated_size(cells[0][1]), sizeof(wchar_t));
    // Three letters and the terminator make four elements. For text that is not NULL only the
    // lower bound is fixed, so a larger array passes.
    EXPECT_GE(__sanitizer_get_allocated_size(cells[0][2]), 4 * sizeof(wchar_t));
    // Four different addresses show that even the two NULLs do not share one array.
    EXPECT_EQ(std::set<wchar_t*>(cells[0].begin(), cells[0].end()).size(), 4u);
}
#endif

TEST_P(ShapeTest, ThreeColumnsGiveThreeSlotsInColumnOrderAndRowsInDeliveryOrder)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(a, b, c);"
                              L"INSERT INTO t VALUES(1, 'one', NULL), (2, NULL, 2.5), (3, 'three', 'x')"));
    // Descending order is the reverse of the insertion order, so the expected rows can only come
    // from following the query's delivery. The NULLs sit in different columns to show that an
    // empty value still takes up its slot.
    ASSERT_TRUE(Read(L"SELECT a, b, c FROM t ORDER BY a DESC"));
    // The parentheses around Rows are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(CapturedTexts(), (Rows{{L"3", L"three", L"x"}, {L"2", L"", L"2.5"}, {L"1", L"one", L""}}));
}

TEST_P(ShapeTest, StatementsOfOneTextFillOneContainerEachRowAsWideAsItsQuery)
{
    // The statement without columns between them adds no row.
    ASSERT_TRUE(Read(L"SELECT 1, 'two' UNION ALL SELECT 3, 'four'; CREATE TABLE w(x); SELECT 'five'"));
    // The widths are 2, 2 and 1: the last row is not padded to match the earlier query.
    EXPECT_EQ(CapturedTexts(), (Rows{{L"1", L"two"}, {L"3", L"four"}, {L"five"}}));
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_P(ShapeTest, FailureAfterRowsKeepsThemLogsOnceAndReturnsFalse)
{
    // The value 1 is already stored, so inserting it again in the second case breaks the UNIQUE
    // constraint.
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE u(x UNIQUE); INSERT INTO u VALUES(1)"));
    struct Case
    {
        std::wstring sql;
        int code;
        std::string msg;
        Rows rows;
    };
    // The cases fail at different points: a later statement that does not compile, one that fails
    // while running, and a row in the middle of a query. In the last, -9223372036854775807 - 1 is
    // the smallest 64-bit integer, whose absolute value does not fit, so abs gives 5 for the first
    // row and then overflows. 'never' is missing from the expected rows because nothing after the
    // failure runs.
    const Case cases[] = {
        {L"SELECT 'a' UNION ALL SELECT 'b'; SELECT * FROM missing", 1, "no such table: missing", {{L"a"}, {L"b"}}},
        {L"SELECT 'a'; INSERT INTO u VALUES(1); SELECT 'never'", 19, "UNIQUE constraint failed: u.x", {{L"a"}}},
        // The failure comes from the second row of the same query.
        {L"SELECT abs(column1) FROM (VALUES (-5), (-9223372036854775807 - 1))", 1, "integer overflow", {{L"5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.sql));
        CTAVODBOperation fresh;  // empties the log
        EXPECT_FALSE(Read(c.sql));
        Cells cells = Take();
        EXPECT_EQ(TextsOf(cells), c.rows);
        // The entry is expected to hold the whole text passed to the read, not just the statement
        // that failed.
        ExpectOneEntry(c.code, c.sql, c.msg);
        Release(cells);
    }
}

TEST_P(ShapeTest, FatalFailureInsideAReadRaisesAfterItsEntryAndKeepsTheRowsBeforeIt)
{
    // With 4096-byte pages, five pages hold 20480 bytes, far less than the 100000 inserted below,
    // so the insert fails with a full database.
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE big(x); PRAGMA max_page_count=5"));
    struct Case
    {
        std::wstring sql;
        ETAVODBError code;
        Rows rows;
    };
    // zeroblob(1000000001) is one byte over SQLite's default length limit of 1000000000, so the
    // query fails on its second row, after 'a' has been delivered.
    const Case cases[] = {
        {L"SELECT column1 FROM (VALUES ('a'), (zeroblob(1000000001)))", TAVODB_TOOBIG, {{L"a"}}},
        {L"SELECT 'a' UNION ALL SELECT 'b'; INSERT INTO big VALUES(randomblob(100000))", TAVODB_FULL,
         {{L"a"}, {L"b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.sql));
        CTAVODBOperation fresh;  // empties the log
        try {
            Read(c.sql);
            // Records the failure without leaving the test, so the cells below are still checked
            // and released.
            ADD_FAILURE() << "no exception";
        } catch (CTAVODBException& e) {
            EXPECT_EQ(e.GetID(), c.code);
            const std::vector<LogEntry> entries = ReadLogEntries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].code, static_cast<int>(c.code));
            EXPECT_EQ(entries[0].sql, Utf8(c.sql));
            // The exception and the log entry must carry the same message.
            EXPECT_EQ(Utf8(e.GetMsg()), entries[0].msg);
        }
        Cells cells = Take();
        EXPECT_EQ(TextsOf(cells), c.rows);
        Release(cells);
    }
}

TEST_P(ShapeTest, ReadWithoutRowsEmptiesTheContainerAndLeavesTheOldCellsToTheHost)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE u(x)"));
    struct Case
    {
        std::wstring sql;
        bool result;
    };
    // The expected log follows from the result: one entry for the case that returns false, none
    // for the others. Empty text and a lone comment count as success.
    const Case cases[] = {
        {L"SELECT 1 WHERE 0", true},
        {L"INSERT INTO u VALUES(5)", true},
        {L"", true},
        {L"-- nothing to run", true},
        {L"SELECT * FROM missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.sql));
        CTAVODBOperation fresh;  // empties the log
        ASSERT_TRUE(Read(L"SELECT 'old', 1 UNION ALL SELECT 'older', 2"));
        Cells old = Take();
        EXPECT_EQ(Read(c.sql), c.result);
        EXPECT_TRUE(Captured().empty());
        EXPECT_EQ(ReadLogEntries().size(), c.result ? 0u : 1u);
        // The library released none of them.
        EXPECT_EQ(TextsOf(old), (Rows{{L"old", L"1"}, {L"older", L"2"}}));
        // The read has already emptied the container, so these pointers exist only in old and are
        // released just once.
        Release(old);
    }
    // Looks at the same database file through a separate helper. A result of exactly "5" shows
    // that the insert took effect once, although the read returned no rows.
    RawDb raw(dir / L"reads.db");
    EXPECT_EQ(raw.Scalar("SELECT group_concat(x) FROM u"), "5") << "the insert ran";
}

TEST_P(ShapeTest, CellsTakenBeforeASecondReadStayValidAndDistinctFromTheNewOnes)
{
    ASSERT_TRUE(Read(L"SELECT 'first', NULL"));
    Cells first = Take();
    ASSERT_TRUE(Read(L"SELECT 'second', NULL"));
    const Cells second = Captured();
    EXPECT_EQ(TextsOf(first), (Rows{{L"first", L""}}));
    EXPECT_EQ(TextsOf(second), (Rows{{L"second", L""}}));
    std::set<wchar_t*> all;
    CollectCells(first, all);
    CollectCells(second, all);
    // Two cells per read. The first two are still allocated during the second read, so their
    // addresses cannot have been reused.
    EXPECT_EQ(all.size(), 4u);
    // Released row by row, not through Release, which would clear the container and lose the
    // second read's cells. Those stay there for TearDown.
    for (auto& row : first)
        ReleaseRow(row);
}

TEST_P(ShapeTest, ReferenceTakenOnABareObjectShowsTheRowsOfLaterReads)
{
    CTAVODBOperation bare;
    // Both references are taken before there is a connection. They must stay bound to the same
    // containers through the connect and the read, which the address comparisons below check.
    auto& table = bare.GetTableValues();
    auto& list = bare.GetListTableValues();
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(bare.ConnectDB(DbPath(dir.path(), L"bare.db"), true));
    if (GetParam() == Shape::Table) {
        ASSERT_TRUE(bare.ReadFromTable(L"SELECT 1 UNION ALL SELECT 2"));
        EXPECT_EQ(&bare.GetTableValues(), &table);
        EXPECT_EQ(TextsOf(CellsOf(table)), (Rows{{L"1"}, {L"2"}}));
        EXPECT_TRUE(list.empty());
    } else {
        ASSERT_TRUE(bare.ReadListFromTable(L"SELECT 1 UNION ALL SELECT 2"));
        EXPECT_EQ(&bare.GetListTableValues(), &list);
        EXPECT_EQ(TextsOf(CellsOf(list)), (Rows{{L"1"}, {L"2"}}));
        EXPECT_TRUE(table.empty());
    }
    // TearDown only reaches the containers of db, so the cells of this local object are released
    // here.
    ReleaseCells(table);
    ReleaseCells(list);
}

TEST_P(ShapeTest, ClosedObjectEmptiesTheContainerLogsCode21AndReturnsFalse)
{
    ASSERT_TRUE(Read(L"SELECT 'before'"));
    Cells before = Take();
    db.DisconnectDB();
    CTAVODBOperation fresh;  // empties the log
    EXPECT_FALSE(Read(L"SELECT 1"));
    // Even a read refused for want of a connection empties the container first, so the earlier
    // cells are reachable only through before.
    EXPECT_TRUE(Captured().empty());
    ExpectOneEntry(21, L"SELECT 1", "");
    EXPECT_EQ(TextsOf(before), Rows{{L"before"}});
    Release(before);
}

TEST_P(ShapeTest, BareObjectReadsAsAClosedOne)
{
    CTAVODBOperation bare;
    const bool result = GetParam() == Shape::Table ? bare.ReadFromTable(L"SELECT 1") : bare.ReadListFromTable(L"SELECT 1");
    EXPECT_FALSE(result);
    EXPECT_TRUE(bare.GetTableValues().empty());
    EXPECT_TRUE(bare.GetListTableValues().empty());
    ExpectOneEntry(21, L"SELECT 1", "");
}

TEST_P(ShapeTest, EmptyResultCallbacksAddNothingForAQueryAndAnEmptyRowForAStatementWithoutColumns)
{
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA empty_result_callbacks=ON"));
    ASSERT_TRUE(Read(L"SELECT 1, 2 WHERE 0"));
    EXPECT_TRUE(Captured().empty());
    ASSERT_TRUE(Read(L"CREATE TABLE e(x); SELECT x FROM e; INSERT INTO e VALUES(7); SELECT x FROM e"));
    // Four statements leave three rows: CREATE and INSERT add an empty row each, the first SELECT
    // finds no data and adds none, and the last one adds "7".
    EXPECT_EQ(CapturedTexts(), (Rows{{}, {}, {L"7"}}));
}

// Runs every TEST_P above twice, once for each container.
INSTANTIATE_TEST_SUITE_P(Reads, ShapeTest, ::testing::Values(Shape::Table, Shape::List), ShapeName);

// The three containers side by side.
TEST_F(ReadTest, EachReadHasCellsOfItsOwnAndLeavesTheOtherContainersAlone)
{
    const std::wstring query = L"SELECT 'x', 1 UNION ALL SELECT 'y', 2";
    ASSERT_TRUE(db.ReadMapFromTable(query));
    ASSERT_TRUE(db.ReadFromTable(query));
    ASSERT_TRUE(db.ReadListFromTable(query));
    const auto map = EntriesOf(db.GetMapTableValues());
    Cells table = CellsOf(db.GetTableValues());
    Cells list = CellsOf(db.GetListTableValues());
    EXPECT_EQ(TextsOf(table), (Rows{{L"x", L"1"}, {L"y", L"2"}}));
    EXPECT_EQ(TextsOf(list), TextsOf(table));

    std::set<wchar_t*> all;
    CollectCells(table, all);
    CollectCells(list, all);
    for (const auto& entry : map)
        all.insert(entry.second.begin(), entry.second.end());
    // The table and the list hold four cells each. The map holds two, because its first column
    // becomes the key string and only the second is a cell: 4 + 4 + 2 = 10.
    EXPECT_EQ(all.size(), 10u) << "every cell a separate allocation";

    ASSERT_TRUE(db.ReadFromTable(L"SELECT 'z'"));
    // Compares pointers, so this fails even if the list were refilled with equal text.
    EXPECT_EQ(CellsOf(db.GetListTableValues()), list);
    EXPECT_EQ(EntriesOf(db.GetMapTableValues()), map);
    ASSERT_TRUE(db.ReadListFromTable(L"SELECT 'w'"));
    EXPECT_EQ(TextsOf(CellsOf(db.GetTableValues())), Rows{{L"z"}});
    EXPECT_EQ(EntriesOf(db.GetMapTableValues()), map);
    EXPECT_EQ(TextsOf(table), (Rows{{L"x", L"1"}, {L"y", L"2"}}));
    EXPECT_EQ(TextsOf(list), (Rows{{L"x", L"1"}, {L"y", L"2"}}));
    // The table and list containers now hold only the 'z' and 'w' rows, so the cells of the first
    // reads are left to these copies. TearDown releases the rest, including the map's.
    for (Cells* cells : {&table, &list})
        for (auto& row : *cells)
            ReleaseRow(row);
}

TEST_F(ReadTest, RowsOfAllThreeShapesSurviveDisconnectAndConnect)
{
    ASSERT_TRUE(db.ReadFromTable(L"SELECT 't', 1"));
    ASSERT_TRUE(db.ReadListFromTable(L"SELECT 'l', 2"));
    ASSERT_TRUE(db.ReadMapFromTable(L"SELECT 'm', 3"));
    const Cells table = CellsOf(db.GetTableValues());
    const Cells list = CellsOf(db.GetListTableValues());
    const auto map = EntriesOf(db.GetMapTableValues());
    db.DisconnectDB();
    EXPECT_EQ(CellsOf(db.GetTableValues()), table);
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"other.db"), true));
    // Neither closing nor opening a different file may touch the rows, so the addresses are
    // compared after each step.
    EXPECT_EQ(CellsOf(db.GetTableValues()), table);
    EXPECT_EQ(CellsOf(db.GetListTableValues()), list);
    EXPECT_EQ(EntriesOf(db.GetMapTableValues()), map);
    // Equal addresses do not prove that the memory is still valid; reading the text through them
    // does.
    EXPECT_EQ(TextsOf(table), (Rows{{L"t", L"1"}}));
    EXPECT_EQ(TextsOf(list), (Rows{{L"l", L"2"}}));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].first, L"m");
    EXPECT_EQ(Texts(map[0].second), std::vector<std::wstring>{L"3"});
}

TEST_F(ReadTest, FreeMemoryReturns0AndReleasesNothing)
{
    CTAVODBOperation bare;
    // The call must also work on an object that was never connected.
    EXPECT_EQ(bare.FreeMemory(), 0);
    ASSERT_TRUE(db.ReadFromTable(L"SELECT 't', NULL"));
    ASSERT_TRUE(db.ReadListFromTable(L"SELECT 'l'"));
    ASSERT_TRUE(db.ReadMapFromTable(L"SELECT 'k', 'm'"));
    const Cells table = CellsOf(db.GetTableValues());
    const Cells list = CellsOf(db.GetListTableValues());
    const auto map = EntriesOf(db.GetMapTableValues());
    EXPECT_EQ(db.FreeMemory(), 0);
    EXPECT_EQ(CellsOf(db.GetTableValues()), table);
    EXPECT_EQ(CellsOf(db.GetListTableValues()), list);
    EXPECT_EQ(EntriesOf(db.GetMapTableValues()), map);
    // Reading them after the call is no use after release.
    EXPECT_EQ(TextsOf(table), (Rows{{L"t", L""}}));
    EXPECT_EQ(TextsOf(list), Rows{{L"l"}});
    EXPECT_EQ(Texts(map.at(0).second), std::vector<std::wstring>{L"m"});
    EXPECT_TRUE(ReadLogEntries().empty());
}

// A read inside a loop over the rows of another: each form the header gives
// for it, the parents walked while the children are read.
TEST_F(ReadTest, NestedReadsInTheSoundForms)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE parent(id INTEGER, name TEXT);"
                              L"CREATE TABLE child(parent INTEGER, name TEXT);"
                              L"INSERT INTO parent VALUES(1, 'p1'), (2, 'p2');"
                              L"INSERT INTO child VALUES(1, 'a'), (1, 'b'), (2, 'c');"));
    const std::wstring parents = L"SELECT id, name FROM parent ORDER BY id";
    // The ? is bound by ForEachRow in the last form. The classic read in the helper below builds
    // the value into its text with SqlLiteral instead.
    const std::wstring children = L"SELECT name FROM child WHERE parent = ? ORDER BY name";
    const std::vector<std::wstring> expected = {L"p1:a", L"p1:b", L"p2:c"};
    // The children of |parent| (its id and name), read into the table container.
    std::vector<std::wstring> seen;
    // Each call refills the table container, so the caller's loop must not be walking that
    // container. A failed ASSERT inside only leaves the lambda, and the comparison with expected
    // then shows the missing rows.
    const auto readChildren = [&](const wchar_t* id, const wchar_t* name) {
        ASSERT_TRUE(db.ReadFromTable(L"SELECT name FROM child WHERE parent = " + TAVO::SqlLiteral(id) +
                                     L" ORDER BY name"));
        for (const auto& row : db.GetTableValues())
            seen.push_back(std::wstring(name) + L":" + row[0]);
        // Released before the next call, whose read would drop these pointers without freeing
        // them.
        ReleaseCells(db.GetTableValues());
    };

    // The rows moved out of the container first.
    ASSERT_TRUE(db.ReadFromTable(parents));
    // The move leaves the container empty and makes moved the owner of the parents' cells, so the
    // child reads cannot disturb the vector this loop walks.
    Cells moved = std::move(db.GetTableValues());
    for (const auto& parent : moved)
        readChildren(parent[0], parent[1]);
    EXPECT_EQ(seen, expected);
    ReleaseCells(moved);

    // The parents in the list container, the children in the table container.
    seen.clear();
    ASSERT_TRUE(db.ReadListFromTable(parents));
    // The child reads fill only the table container, so the iterators into the list stay valid.
    for (const auto& parent : db.GetListTableValues())
        readChildren(parent[0], parent[1]);
    EXPECT_EQ(seen, expected);
    ReleaseCells(db.GetListTableValues());

    // The parents through ForEachRow, whose cells outlive the classic read.
    seen.clear();
    ASSERT_TRUE(db.ForEachRow(parents, {}, [&](const std::vector<const wchar_t*>& parent) {
        // A copy made before the nested read, so the check after it can tell whether the parent's
        // cell still holds the same text.
        const std::wstring id = parent[0];
        readChildren(parent[0], parent[1]);
        EXPECT_EQ(std::wstring(parent[0]), id);
        return true;
    }));
    EXPECT_EQ(seen, expected);

    // The parents in the table container, the children through ForEachRow.
    seen.clear();
    ASSERT_TRUE(db.ReadFromTable(parents));
    for (const auto& parent : db.GetTableValues()) {
        // The callback receives the children directly and the table container is not refilled, so
        // the loop over it can go on. The id is passed as text and still matches, because SQLite
        // applies the INTEGER column's affinity to the comparison.
        ASSERT_TRUE(db.ForEachRow(children, {parent[0]}, [&](const std::vector<const wchar_t*>& child) {
            seen.push_back(std::wstring(parent[1]) + L":" + child[0]);
            return true;
        }));
    }
    // The parents are still in the table container here and are released by TearDown.
    EXPECT_EQ(seen, expected);
}

} // namespace
