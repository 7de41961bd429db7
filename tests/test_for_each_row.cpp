// ForEachRow: one statement, parameters bound, rows handed to the visitor as
// they arrive, refusals logged and never raised.
#include "TestSupport.h"

#include <optional>
#include <stdexcept>

using namespace tavotest;

namespace {

using Row = VisitedRow;

// Each test gets its own folder and database. The folder object is declared before the database
// object, so it is destroyed after it; keep that order, since the database file lies in that
// folder.
class ForEachRowTest : public ::testing::Test
{
protected:
    // The four rows cover plain text, the empty string, NULL and text beyond ASCII. Later tests
    // select their own inserts with id > 4, because SQLite numbers new rows from the highest id
    // plus one; a fifth row here would break them.
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                                  L"INSERT INTO t VALUES(1, 'eins'), (2, ''), (3, NULL), (4, 'vier \u00E9\u4E2D\U0001F600')"));
    }

    // Runs |sql| with |params| and collects every row.
    bool Collect(const std::wstring& sql, const std::vector<const wchar_t*>& params, std::vector<Row>& rows)
    {
        // Tests pass the same vector to several calls; clearing it keeps rows of an earlier query
        // from passing for results of a later one.
        rows.clear();
        return db.ForEachRow(sql, params, [&rows](const std::vector<const wchar_t*>& cells) {
            // The cells are borrowed pointers, so they are copied before the visitor returns and
            // the next row can reuse their buffer.
            rows.push_back(CopyCells(cells));
            return true;
        });
    }

    LogEntry LastEntry()
    {
        const std::vector<LogEntry> entries = ReadLogEntries();
        // An empty log gives a default entry, because back() on an empty vector is undefined.
        return entries.empty() ? LogEntry{} : entries.back();
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(ForEachRowTest, RowsArriveInOrderWithNullApartFromTheEmptyString)
{
    std::vector<Row> rows;
    ASSERT_TRUE(Collect(L"SELECT id, name, length(name) FROM t ORDER BY id", {}, rows));
    // SQLite's length() counts code points: "vier " is 5 and the three characters after it make 8,
    // even where wchar_t has 16 bits and the last one takes two units. The length of NULL is
    // itself NULL, not 0.
    const std::vector<Row> expected = {
        {L"1", L"eins", L"4"},
        {L"2", L"", L"0"},
        {L"3", std::nullopt, std::nullopt},
        {L"4", L"vier \u00E9\u4E2D\U0001F600", L"8"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(db.GetColumnNames(), (std::vector<std::wstring>{L"id", L"name", L"length(name)"}));
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(ForEachRowTest, ParametersBindAsTextAndNullInOrder)
{
    std::vector<Row> rows;
    // Spliced into the SQL, this text would end the literal and start a second statement; bound,
    // it must come back unchanged.
    const wchar_t* const quoted = L"O'Brien; DROP TABLE t; --";
    // Three values serve four uses, because ?2 appears twice but is one parameter. A null pointer
    // binds as SQL NULL, hence the type "null" and the 1 from IS NULL.
    ASSERT_TRUE(Collect(L"SELECT ?1, typeof(?2), ?3 || '!', ?2 IS NULL", {quoted, nullptr, L"\u00FC\U0001F600"}, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Row{quoted, L"null", L"\u00FC\U0001F600!", L"1"}));
    ASSERT_TRUE(Collect(L"SELECT name FROM t WHERE name = :n", {L"vier \u00E9\u4E2D\U0001F600"}, rows));
    EXPECT_EQ(rows, (std::vector<Row>{{L"vier \u00E9\u4E2D\U0001F600"}}));
}

TEST_F(ForEachRowTest, AStatementWithoutColumnsRunsToItsEnd)
{
    // The visitor may be null here, as an INSERT without RETURNING yields no row to hand over.
    EXPECT_TRUE(db.ForEachRow(L"INSERT INTO t(name) VALUES(?), (?)", {L"f\u00FCnf", nullptr}, nullptr));
    EXPECT_TRUE(db.GetColumnNames().empty());
    RawDb raw(dir / L"a.db");
    // group_concat skips NULLs, so ifnull makes the row bound from the null pointer visible.
    EXPECT_EQ(raw.Scalar("SELECT group_concat(ifnull(name, 'NULL'), '|') FROM t WHERE id > 4"), "f\xC3\xBCnf|NULL");
}

TEST_F(ForEachRowTest, AQueryWithoutRowsStillNamesItsColumns)
{
    std::vector<Row> rows;
    ASSERT_TRUE(Collect(L"SELECT id AS a, name AS \u540D FROM t WHERE 0", {}, rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(db.GetColumnNames(), (std::vector<std::wstring>{L"a", L"\u540D"}));
}

TEST_F(ForEachRowTest, VisitorReturningFalseStopsTheStatementAsASuccess)
{
    int seen = 0;
    EXPECT_TRUE(db.ForEachRow(L"UPDATE t SET name = 'x' RETURNING id", {}, [&seen](const std::vector<const wchar_t*>&) {
        // Row one gives 1 < 2 and goes on; row two gives 2 < 2 and stops, so two of the four
        // updated rows are seen.
        return ++seen < 2;
    }));
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    // The statement was finalized: nothing holds the database.
    RawDb raw(dir / L"a.db");
    // BEGIN IMMEDIATE needs the write lock, which an UPDATE left unfinished would still hold,
    // making this return busy.
    EXPECT_EQ(raw.TryExec("BEGIN IMMEDIATE; COMMIT"), SQLITE_OK);
}

TEST_F(ForEachRowTest, RefusalsRunNothingLogOnceAndNeverRaise)
{
    struct Case
    {
        std::wstring sql;
        std::vector<const wchar_t*> params;
        int code;
    };
    // A code of -1 marks the one case that must run: a comment after the semicolon is not a second
    // statement. Both too few and too many values give 25, while a second statement or a text with
    // no statement at all gives 21.
    const Case cases[] = {
        {L"DELETE FROM t WHERE id = 1; DELETE FROM t", {}, 21},
        {L"DELETE FROM t WHERE id = 1; -- comment", {}, -1},  // allowed: runs
        {L"DELETE FROM t WHERE id = ?", {}, 25},
        {L"DELETE FROM t WHERE id = ?", {L"2", L"3"}, 25},
        {L"DELETE FROM t WHERE id = ?1 OR id = ?2", {L"2"}, 25},
        {L"  /* nothing */ ;", {}, 21},
        {L"DELETE FROM nowhere", {}, 1},
    };
    std::size_t entries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.sql));
        bool result = false;
        EXPECT_NO_THROW(result = db.ForEachRow(c.sql, c.params, nullptr));
        if (c.code < 0) {
            EXPECT_TRUE(result);
            continue;
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        const std::vector<LogEntry> log = ReadLogEntries();
        // The counter rises only for refused cases, since the allowed one has already left the
        // loop body. It therefore also shows that the allowed case logged nothing.
        ASSERT_EQ(log.size(), ++entries);
        EXPECT_EQ(log.back().code, c.code);
        EXPECT_EQ(log.back().sql, Utf8(c.sql));
        EXPECT_EQ(log.back().msg, Utf8(db.GetLastErrorMessage()));
        EXPECT_FALSE(log.back().msg.empty());
    }
    RawDb raw(dir / L"a.db");
    // Row 1 went with the allowed case. Rows 2 and 3 remain although refused statements named
    // them.
    EXPECT_EQ(raw.Scalar("SELECT group_concat(id) FROM t"), "2,3,4");
}

TEST_F(ForEachRowTest, AThrowingVisitorReachesTheCallerAndTheObjectServesOn)
{
    EXPECT_THROW(db.ForEachRow(L"SELECT id FROM t", {},
                               [](const std::vector<const wchar_t*>&) -> bool { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    // The statement was finalized: a write from another connection goes through.
    RawDb raw(dir / L"a.db");
    EXPECT_EQ(raw.TryExec("INSERT INTO t VALUES(9, 'neun')"), SQLITE_OK);
    std::vector<Row> rows;
    ASSERT_TRUE(Collect(L"SELECT name FROM t WHERE id = ?", {L"9"}, rows));
    EXPECT_EQ(rows, (std::vector<Row>{{L"neun"}}));
}

TEST_F(ForEachRowTest, FatalCodesAreRaisedAfterTheirEntry)
{
    // 18: a value above SQLite's length limit.
    try {
        db.ForEachRow(L"SELECT zeroblob(1000000001)", {}, [](const std::vector<const wchar_t*>&) { return true; });
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_TOOBIG);
        const LogEntry entry = LastEntry();
        EXPECT_EQ(entry.code, 18);
        EXPECT_EQ(entry.msg, Utf8(e.GetMsg()));
        EXPECT_EQ(db.GetLastErrorCode(), 18);
    }
    // 13: the database is full.
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA max_page_count=5"));
    try {
        // The page limit set just above leaves no room for 100000 random bytes, which need more
        // than 24 pages of 4096 bytes.
        db.ForEachRow(L"INSERT INTO t(name) VALUES(randomblob(100000))", {}, nullptr);
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_FULL);
        EXPECT_EQ(LastEntry().code, 13);
    }
    // 11: a damaged page.
    {
        // The inner scope ends this connection before the file's bytes are read and changed.
        RawDb raw(dir / L"c.db");
        raw.Exec("PRAGMA page_size=4096; CREATE TABLE c(x); INSERT INTO c VALUES(1), (2)");
    }
    std::string bytes = ReadBytes(dir / L"c.db");
    ASSERT_GT(bytes.size(), 4096u);
    // With 4096-byte pages, offset 4096 is the first byte of page 2, the root page of c, and holds
    // its page type. Page 1 with the schema stays intact, so connecting succeeds and the damage is
    // met only when the table is read.
    bytes[4096] = '\xFF';
    WriteBytes(dir / L"c.db", bytes);
    CTAVODBOperation damaged;
    ASSERT_TRUE(damaged.ConnectDB(DbPath(dir.path(), L"c.db"), false));
    try {
        damaged.ForEachRow(L"SELECT * FROM c", {}, [](const std::vector<const wchar_t*>&) { return true; });
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_CORRUPT);
        EXPECT_EQ(LastEntry().code, 11);
    }
}

TEST_F(ForEachRowTest, WithoutADatabaseItFailsWith21)
{
    db.DisconnectDB();
    // A working visitor is passed, so the missing connection is the only reason left for the
    // refusal.
    EXPECT_FALSE(db.ForEachRow(L"SELECT 1", {}, [](const std::vector<const wchar_t*>&) { return true; }));
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    EXPECT_EQ(LastEntry().code, 21);
}

TEST_F(ForEachRowTest, LongAndMixedCellsSurviveBufferGrowth)
{
    // Each row larger than the last, so the borrowed buffer grows under them.
    std::wstring text;
    for (int i = 0; i < 12; ++i) {
        // The text accumulates: pass 0 gives 4 characters, pass 1 adds 4 + 97 for 105, and the
        // twelfth ends at 6450. The check below rebuilds it with the same formula, so change both
        // together.
        text += L"\u00E9a\u4E2D\U0001F600" + std::wstring(static_cast<std::size_t>(i) * 97, L'x');
        ASSERT_TRUE(db.ForEachRow(L"INSERT INTO t(name) VALUES(?)", {text.c_str()}, nullptr));
    }
    std::vector<Row> rows;
    // The name is selected twice so that growth while a later cell is converted would show up as a
    // spoiled earlier one.
    ASSERT_TRUE(Collect(L"SELECT name, name, id FROM t WHERE id > 4 ORDER BY id", {}, rows));
    ASSERT_EQ(rows.size(), 12u);
    std::wstring expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expected += L"\u00E9a\u4E2D\U0001F600" + std::wstring(i * 97, L'x');
        EXPECT_EQ(rows[i][0], expected);
        EXPECT_EQ(rows[i][1], expected);
    }
}

TEST_F(ForEachRowTest, ParametersOfEveryLengthAndWidthRoundTrip)
{
    // Around the lengths where binding switches from its short ASCII copy to
    // the codec, in ASCII and with a wide character early, late and last.
    std::vector<std::wstring> texts;
    for (const std::size_t length : {0u, 1u, 63u, 64u, 65u, 1000u}) {
        const std::wstring ascii(length, L'k');
        texts.push_back(ascii);
        texts.push_back(L"\u00E9" + ascii);
        texts.push_back(ascii + L"\U0001F600");
        // Splitting needs at least two characters; length 63 becomes 31, the wide character, then
        // 32. Lengths 0 and 1 give three texts each and the other four give four, 22 parameters in
        // all.
        if (length > 1)
            texts.push_back(ascii.substr(0, length / 2) + L"\u4E2D" + ascii.substr(length / 2));
    }
    std::vector<const wchar_t*> params;
    std::wstring sql = L"SELECT ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The pointers are taken only once texts is complete, because a push_back that reallocates
        // could invalidate them.
        params.push_back(texts[i].c_str());
        sql += (i ? L", ?" : L"?") + std::wstring();
    }
    std::vector<Row> rows;
    ASSERT_TRUE(Collect(sql, params, rows));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(rows[0][i], texts[i]) << i;
    // Again, with the statement kept and the buffers already grown.
    ASSERT_TRUE(Collect(sql, params, rows));
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(rows[0][i], texts[i]) << i;
}

} // namespace
