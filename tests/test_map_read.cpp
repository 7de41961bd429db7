// Reading rows into the keyed container: key order, equal keys in arrival
// order, the row of the other columns, and failures part-way.
#include "TestSupport.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <random>
#include <utility>

using namespace tavotest;

namespace {

using KeyedContainer = std::multimap<std::wstring, std::vector<wchar_t*>>;
using Entry = std::pair<std::wstring, std::vector<std::wstring>>;
using Entries = std::vector<Entry>;

// Copies the cells into strings, so the result stays valid after the cells are released. Entries
// follow the container's iteration order, and comparing two results therefore also checks the
// order among equal keys.
Entries EntriesOf(const KeyedContainer& map)
{
    Entries out;
    for (const auto& entry : map)
        out.emplace_back(entry.first, Texts(entry.second));
    return out;
}

class MapReadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"keyed.db"), true)); }
    // Frees what the last read left in the container. A test that frees cells through Take and
    // Release has to empty the container with another read before it ends, or the same cells would
    // be released here a second time.
    void TearDown() override { ReleaseCells(db.GetMapTableValues()); }

    Entries Captured() { return EntriesOf(db.GetMapTableValues()); }
    // The host takes the cells; the entries keep pointing to them until the
    // next read empties the container, so only the taken rows are released.
    std::vector<std::vector<wchar_t*>> Take()
    {
        // Copies the cell pointers, not their text: the rows returned and the container's entries
        // share the same cells until the container is emptied.
        std::vector<std::vector<wchar_t*>> rows;
        for (const auto& entry : db.GetMapTableValues())
            rows.push_back(entry.second);
        return rows;
    }
    static void Release(std::vector<std::vector<wchar_t*>>& rows)
    {
        for (auto& row : rows)
            ReleaseRow(row);
    }

    // Declared before db and so destroyed after it: the directory outlives the object that has a
    // database open inside it.
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(MapReadTest, KeysSortByCodeUnitAndEqualKeysKeepArrivalOrder)
{
    struct Case
    {
        const wchar_t* values;  // rows of (key, arrival number)
        Entries expected;
    };
    // Keys compare as text, unit by unit: 'B' (0x42) comes before 'a' (0x61), and '10' before '2'
    // because '1' is less than '2'. A key that is a prefix of another comes first.
    const Case cases[] = {
        {L"('b', 1), ('a', 2), ('b', 3)", {{L"a", {L"2"}}, {L"b", {L"1"}}, {L"b", {L"3"}}}},
        {L"('a', 1), ('B', 2)", {{L"B", {L"2"}}, {L"a", {L"1"}}}},
        {L"('9', 1), ('2', 2), ('10', 3)", {{L"10", {L"3"}}, {L"2", {L"2"}}, {L"9", {L"1"}}}},
        // Integers are keyed by their text too.
        {L"(9, 1), (2, 2), (10, 3)", {{L"10", {L"3"}}, {L"2", {L"2"}}, {L"9", {L"1"}}}},
        {L"('ab', 1), ('a', 2), ('abc', 3)", {{L"a", {L"2"}}, {L"ab", {L"1"}}, {L"abc", {L"3"}}}},
        // NULL and the empty text both give the empty key, first of all.
        {L"('x', 1), (NULL, 2), ('', 3), (NULL, 4), (' ', 5)",
         {{L"", {L"2"}}, {L"", {L"3"}}, {L"", {L"4"}}, {L" ", {L"5"}}, {L"x", {L"1"}}}},
        {L"('\u00E9', 1), ('z', 2), ('\u65E5', 3), ('e', 4)",
         {{L"e", {L"4"}}, {L"z", {L"2"}}, {L"\u00E9", {L"1"}}, {L"\u65E5", {L"3"}}}},
    };
    for (const Case& c : cases) {
        // column1 and column2 are the names SQLite gives to the columns of a VALUES list.
        const std::wstring sql = std::wstring(L"SELECT column1, column2 FROM (VALUES ") + c.values + L")";
        SCOPED_TRACE(Utf8(sql));
        ASSERT_TRUE(db.ReadMapFromTable(sql));
        EXPECT_EQ(Captured(), c.expected);
        // Released in each round, because the next read empties the container and the pointers to
        // these cells would be lost.
        ReleaseCells(db.GetMapTableValues());
    }
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(MapReadTest, KeysAboveUFFFFSortByTheirCodeUnitsOnEachPlatform)
{
    // The keys are made from code points inside SQLite, so the database text does not depend on
    // how wide literals are encoded on the platform.
    ASSERT_TRUE(db.ReadMapFromTable(
        L"SELECT column1 FROM (VALUES (char(0xFFFD)), (char(0x1F600)), (char(0xE000)), (char(0xD7FF)))"));
#if WCHAR_MAX > 0xFFFF
    // Code points: U+1F600 is the largest.
    const std::vector<std::wstring> expected = {L"\uD7FF", L"\uE000", L"\uFFFD", L"\U0001F600"};
#else
    // UTF-16 units: U+1F600 is D83D DE00, below U+E000.
    const std::vector<std::wstring> expected = {L"\uD7FF", L"\U0001F600", L"\uE000", L"\uFFFD"};
    // Confirms that the literal really is a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
    // upper ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
    const std::wstring emoji = L"\U0001F600";
    ASSERT_EQ(emoji.size(), 2u);
    EXPECT_EQ(static_cast<unsigned>(emoji[0]), 0xD83Du);
    EXPECT_EQ(static_cast<unsigned>(emoji[1]), 0xDE00u);
#endif
    std::vector<std::wstring> keys;
    for (const auto& entry : db.GetMapTableValues()) {
        keys.push_back(entry.first);
        EXPECT_TRUE(entry.second.empty());
    }
    EXPECT_EQ(keys, expected);
}

TEST_F(MapReadTest, RowHoldsTheColumnsAfterTheFirstEachInItsOwnSlot)
{
    struct Case
    {
        const wchar_t* sql;
        Entries expected;
    };
    // A NULL column keeps its slot as an empty text, so later columns do not move: ('m', NULL,
    // 'y', 'z') gives three slots with y in the second. Blobs are read as UTF-8 text: x'4B00FF'
    // ends at its zero byte and leaves K, and x'C3BC' is U+00FC.
    const Case cases[] = {
        {L"SELECT 'k' UNION ALL SELECT 'j'", {{L"j", {}}, {L"k", {}}}},
        {L"SELECT 'k', 1, 2.5", {{L"k", {L"1", L"2.5"}}}},
        {L"SELECT column1, column2, column3, column4 FROM (VALUES ('m', NULL, 'y', 'z'), ('n', 'x', 'y', NULL),"
         L" ('o', NULL, NULL, 'z'), (NULL, NULL, NULL, NULL))",
         {{L"", {L"", L"", L""}},
          {L"m", {L"", L"y", L"z"}},
          {L"n", {L"x", L"y", L""}},
          {L"o", {L"", L"", L"z"}}}},
        {L"SELECT x'4B00FF', x'C3BC', 'Gr\u00FC\u00DFe \U0001F600'", {{L"K", {L"\u00FC", L"Gr\u00FC\u00DFe \U0001F600"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.sql));
        ASSERT_TRUE(db.ReadMapFromTable(c.sql));
        EXPECT_EQ(Captured(), c.expected);
        ReleaseCells(db.GetMapTableValues());
    }
}

TEST_F(MapReadTest, TwoQueriesOfOneTextAreFiledIntoOneContainerByKey)
{
    // The statements return two, one and three columns, so rows of different lengths lie side by
    // side. The two b rows keep statement order, 1 before 3 and 4.
    ASSERT_TRUE(db.ReadMapFromTable(L"SELECT 'b', 1 UNION ALL SELECT 'c', 2; SELECT 'a'; SELECT 'b', 3, 4"));
    EXPECT_EQ(Captured(), (Entries{{L"a", {}}, {L"b", {L"1"}}, {L"b", {L"3", L"4"}}, {L"c", {L"2"}}}));
}

TEST_F(MapReadTest, FailureAfterRowsKeepsTheEntriesLogsOnceAndReturnsFalse)
{
    // The first statement delivers its rows before the second fails on the missing table. Those
    // rows stay, already sorted, and the entry carries the whole text, not just the failing
    // statement.
    const std::wstring sql = L"SELECT 'b', 1 UNION ALL SELECT 'a', 2; SELECT * FROM missing";
    EXPECT_FALSE(db.ReadMapFromTable(sql));
    EXPECT_EQ(Captured(), (Entries{{L"a", {L"2"}}, {L"b", {L"1"}}}));
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 1);
    EXPECT_EQ(entries[0].sql, Utf8(sql));
    EXPECT_EQ(entries[0].msg, "no such table: missing");
}

TEST_F(MapReadTest, FatalFailureRaisesAfterItsEntryAndKeepsTheEntriesBeforeIt)
{
    // One byte above SQLite's default limit of 1,000,000,000 bytes for a value, so the third row
    // fails after b and a have arrived.
    const std::wstring sql = L"SELECT column1, 'v' FROM (VALUES ('b'), ('a'), (zeroblob(1000000001)))";
    try {
        db.ReadMapFromTable(sql);
        // Does not return, unlike FAIL, so the entries are still compared below when nothing is
        // raised.
        ADD_FAILURE() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_TOOBIG);
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, 18);
        EXPECT_EQ(Utf8(e.GetMsg()), entries[0].msg);
    }
    EXPECT_EQ(Captured(), (Entries{{L"a", {L"v"}}, {L"b", {L"v"}}}));
}

TEST_F(MapReadTest, ReadWithoutRowsEmptiesTheContainerAndLeavesTheOldCellsToTheHost)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE u(x)"));
    // Two ways to succeed without a row: a query whose condition is false, and a statement that
    // has no columns at all.
    for (const wchar_t* sql : {L"SELECT 'k', 1 WHERE 0", L"INSERT INTO u VALUES(1)"}) {
        SCOPED_TRACE(Utf8(sql));
        ASSERT_TRUE(db.ReadMapFromTable(L"SELECT 'old', 'cell'"));
        // The pointers have to be taken before the next read empties the container. Reading their
        // text afterwards shows that the read did not free or overwrite them.
        auto old = Take();
        EXPECT_TRUE(db.ReadMapFromTable(sql));
        EXPECT_TRUE(db.GetMapTableValues().empty());
        ASSERT_EQ(old.size(), 1u);
        EXPECT_EQ(Texts(old[0]), std::vector<std::wstring>{L"cell"});
        Release(old);
    }
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(MapReadTest, ClosedObjectEmptiesTheContainerLogsCode21AndReturnsFalse)
{
    // Taken before the disconnect: the checks below show that a host's reference still names the
    // same container after the object is closed and a read has failed.
    auto& map = db.GetMapTableValues();
    ASSERT_TRUE(db.ReadMapFromTable(L"SELECT 'old', 'cell'"));
    auto old = Take();
    db.DisconnectDB();
    EXPECT_FALSE(db.ReadMapFromTable(L"SELECT 'k'"));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(&db.GetMapTableValues(), &map);
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 21);
    EXPECT_EQ(entries[0].sql, "SELECT 'k'");
    EXPECT_EQ(entries[0].msg, "");
    Release(old);
}

TEST_F(MapReadTest, EmptyResultCallbacksAddNothingForAQueryAndAnEmptyEntryForAStatementWithoutColumns)
{
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA empty_result_callbacks=ON; CREATE TABLE e(x)"));
    ASSERT_TRUE(db.ReadMapFromTable(L"SELECT 'k', 1 WHERE 0"));
    EXPECT_TRUE(db.GetMapTableValues().empty());
    // Only the first statement returns a row. The INSERT adds the entry with the empty key and no
    // cells, which sorts ahead of k although it came later, and the last query adds nothing.
    ASSERT_TRUE(db.ReadMapFromTable(L"SELECT 'k', 1; INSERT INTO e VALUES(1); SELECT x FROM e WHERE 0"));
    EXPECT_EQ(Captured(), (Entries{{L"", {}}, {L"k", {L"1"}}}));
}

TEST_F(MapReadTest, ManyRandomKeysComeOutSortedWithEqualKeysInArrivalOrder)
{
    // Short keys over a small alphabet, so that most keys come many times;
    // some rows have NULL keys, which read as the empty key.
    const std::wstring pieces[] = {L"a", L"b", L"B", L"0", L"9", L"\u00E9", L"\u65E5", L"\U0001F600"};
    // A fixed seed, so that a failure can be repeated with the same standard library.
    std::mt19937 random(20240307);
    // Up to three of eight pieces allow at most 1 + 8 + 64 + 512 = 585 different keys for 10000
    // rows.
    std::uniform_int_distribution<int> length(0, 3);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> nullKey(0, 49);
    std::vector<std::pair<std::wstring, int>> rows;  // key, arrival number
    {
        // The rows go in through a connection of their own, in one transaction instead of 10000.
        // The block ends its lifetime before db reads the table.
        RawDb raw(dir / L"keyed.db");
        raw.Exec("CREATE TABLE r(seq INTEGER PRIMARY KEY, k TEXT); BEGIN");
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw.get(), "INSERT INTO r(seq, k) VALUES(?, ?)", -1, &insert, nullptr), SQLITE_OK);
        for (int seq = 1; seq <= 10000; ++seq) {
            std::wstring key;
            const bool isNull = nullKey(random) == 0;
            if (!isNull) {
                for (int n = length(random); n > 0; --n)
                    key += pieces[piece(random)];
            }
            // For a NULL key the string is still empty, so the expected list treats NULL and empty
            // text alike, as the read does.
            rows.emplace_back(key, seq);
            sqlite3_bind_int(insert, 1, seq);
            // Lives for one round only; SQLITE_TRANSIENT makes SQLite take its own copy of the
            // bytes.
            const std::string utf8 = Utf8(key);
            if (isNull)
                sqlite3_bind_null(insert, 2);
            else
                sqlite3_bind_text(insert, 2, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        raw.Exec("COMMIT");
    }
    // The ORDER BY makes the arrival order equal to seq, on which the expected order of equal keys
    // rests.
    ASSERT_TRUE(db.ReadMapFromTable(L"SELECT k, seq FROM r ORDER BY seq"));

    // Sorts by key alone; being stable, it leaves equal keys in rising seq, the order the
    // container has to show.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    const KeyedContainer& map = db.GetMapTableValues();
    // Fatal on a mismatch, since the loop indexes rows by the position in the map.
    ASSERT_EQ(map.size(), rows.size());
    std::size_t i = 0;
    for (const auto& entry : map) {
        ASSERT_EQ(entry.first, rows[i].first) << "at " << i;
        ASSERT_EQ(entry.second.size(), 1u);
        ASSERT_EQ(std::wcstol(entry.second[0], nullptr, 10), rows[i].second) << "at " << i;
        ++i;
    }
}

} // namespace
