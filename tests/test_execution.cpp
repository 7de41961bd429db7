// ExecuteSQL and SaveDataToDBEx: what runs, what is logged, and the row ids
// handed back. The raised codes have their own program (test_fatal_codes).
#include "TestSupport.h"

#include <cstdint>
#include <functional>

using namespace tavotest;

namespace {

// Each test starts connected to a new a.db in its own temporary folder. Tests look at the results
// through RawDb, a second connection to the same file, and so see what was committed, not what db
// alone can see.
class ExecutionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true)); }

    // The one entry written since the log was emptied.
    static LogEntry OnlyEntry()
    {
        const std::vector<LogEntry> entries = ReadLogEntries();
        // EXPECT and not ASSERT, because ASSERT needs a function returning void.
        EXPECT_EQ(entries.size(), 1u);
        // With an empty log a blank entry goes back, since back() on an empty vector is undefined;
        // the caller's comparisons then fail without a crash.
        return entries.empty() ? LogEntry{} : entries.back();
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(ExecutionTest, SuccessfulStatementsRunAndLogNothing)
{
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2)"));
    RawDb raw(dir / L"a.db");
    EXPECT_EQ(raw.Scalar("SELECT group_concat(x) FROM t"), "1,2");
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(ExecutionTest, EmptyTextAndCommentOnlySucceedWithoutEntry)
{
    // Text without a statement counts as success on an open database. The same empty text fails
    // with 21 when there is none, as ExpectNoDatabase checks.
    for (const std::wstring sql : {L"", L"   ", L"-- nothing to run", L";"}) {
        SCOPED_TRACE(Utf8(sql));
        EXPECT_TRUE(db.ExecuteSQL(sql));
    }
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(ExecutionTest, NonFatalFailuresReturnFalseWithOneEntryEach)
{
    ASSERT_TRUE(
        db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL); INSERT INTO t VALUES(1, 'a')"));
    struct Case
    {
        std::wstring setup;  // run first, must succeed
        std::wstring sql;
        int code;
        std::string msg;
    };
    const Case cases[] = {
        {L"", L"SELEC 1", 1, "near \"SELEC\": syntax error"},
        {L"", L"SELECT * FROM missing", 1, "no such table: missing"},
        {L"", L"INSERT INTO t VALUES(1, 'b')", 19, "UNIQUE constraint failed: t.id"},
        {L"", L"INSERT INTO t VALUES(2, NULL)", 19, "NOT NULL constraint failed: t.v"},
        // 8 lies between the raised codes and is not raised.
        {L"PRAGMA query_only=1", L"INSERT INTO t VALUES(3, 'c')", 8, "attempt to write a readonly database"},
    };
    // The log is not emptied between cases, so the expected size grows by one per case. A setup
    // statement that logged something would upset this count.
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.sql));
        if (!c.setup.empty()) {
            ASSERT_TRUE(db.ExecuteSQL(c.setup));
        }
        // Starts as true so that a call which throws, and therefore assigns nothing, also fails
        // the check for false.
        bool result = true;
        EXPECT_NO_THROW(result = db.ExecuteSQL(c.sql));
        EXPECT_FALSE(result);
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), ++expected);
        EXPECT_EQ(entries.back().code, c.code);
        EXPECT_EQ(entries.back().sql, Utf8(c.sql));
        EXPECT_EQ(entries.back().msg, c.msg);
    }
    // query_only stays on for the connection until it is switched off, so the case that sets it
    // has to be the last: an insert case after it would fail with 8 whatever its own error.
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA query_only=0"));
    RawDb raw(dir / L"a.db");
    EXPECT_EQ(raw.Scalar("SELECT group_concat(id || v) FROM t"), "1a") << "no failed statement changed anything";
}

TEST_F(ExecutionTest, QueryRowsAreNotKept)
{
    // Puts one row into the table container first, so the test can show both that ExecuteSQL adds
    // nothing and that it does not clear what an earlier read left.
    ASSERT_TRUE(db.ReadFromTable(L"SELECT 'before'"));
    EXPECT_TRUE(db.ExecuteSQL(L"SELECT 1, 2 UNION ALL SELECT 3, 4"));
    EXPECT_TRUE(db.ExecuteSQL(L"PRAGMA table_info(sqlite_master)"));
    std::vector<std::vector<wchar_t*>>& table = db.GetTableValues();
    ASSERT_EQ(table.size(), 1u) << "the table container holds only the earlier read";
    EXPECT_EQ(Texts(table[0]), std::vector<std::wstring>{L"before"});
    EXPECT_TRUE(db.GetListTableValues().empty());
    EXPECT_TRUE(db.GetMapTableValues().empty());
    ReleaseCells(table);
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(ExecutionTest, StatementsBeforeTheFailingOneStayDoneAndTheRestDoesNotRun)
{
    const std::wstring sql =
        L"CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO missing VALUES(2); INSERT INTO t VALUES(3)";
    // Statements are compiled and run one after the other with no transaction around them. The
    // first two are done when the third fails on its missing table, and the fourth is not reached,
    // so x holds 1 and not 1,3.
    EXPECT_FALSE(db.ExecuteSQL(sql));
    const LogEntry entry = OnlyEntry();
    EXPECT_EQ(entry.code, 1);
    EXPECT_EQ(entry.sql, Utf8(sql)) << "the entry shows the whole text";
    EXPECT_EQ(entry.msg, "no such table: missing");
    RawDb raw(dir / L"a.db");
    EXPECT_EQ(raw.Scalar("SELECT group_concat(x) FROM t"), "1");
}

TEST_F(ExecutionTest, NonAsciiTextReachesSQLiteAndTheLogAsUtf8)
{
    // These characters take two, three and four bytes in UTF-8.
    const std::wstring value = L"\u00E9t\u00E9 \u4E2D\u6587 \u0416 \U0001F600";
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES('" + value + L"')"));
    RawDb raw(dir / L"a.db");
    EXPECT_EQ(raw.Scalar("SELECT x FROM t"), Utf8(value));

    // The unknown table has a non-ASCII name so that SQLite's own message repeats it, which tests
    // the way back into the log as well.
    const std::wstring bad = L"SELECT * FROM \u8868\U0001F600";
    EXPECT_FALSE(db.ExecuteSQL(bad));
    const LogEntry entry = OnlyEntry();
    EXPECT_EQ(entry.sql, Utf8(bad));
    EXPECT_EQ(entry.msg, Utf8(L"no such table: \u8868\U0001F600"));
}

TEST_F(ExecutionTest, ShorterStatementAfterALongOneRunsAlone)
{
    // The UTF-8 buffer grows for the long text and is reused for the short one.
    const std::wstring big(20000, L'\u00E9');
    // 20000 characters of two bytes each make 40000 bytes of UTF-8 for the value.
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES('" + big + L"')"));
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('s')"));
    EXPECT_FALSE(db.ExecuteSQL(L"SELEC"));
    // If the rest of the long text were still read after the short one, it would show up in this
    // entry.
    EXPECT_EQ(OnlyEntry().sql, "SELEC");
    RawDb raw(dir / L"a.db");
    // length() counts characters, hence 20000 and not 40000.
    EXPECT_EQ(raw.Scalar("SELECT group_concat(length(x)) FROM t"), "20000,1");
}

TEST_F(ExecutionTest, SaveDataToDBExHandsBackTheLastInsertedRowId)
{
    EXPECT_EQ(db.SaveDataToDBEx(L"CREATE TABLE t(id INTEGER PRIMARY KEY, v UNIQUE)"), 0L) << "no insert since the open";
    EXPECT_EQ(db.SaveDataToDBEx(L"INSERT INTO t(v) VALUES('a')"), 1L);
    EXPECT_EQ(db.SaveDataToDBEx(L"INSERT INTO t(v) VALUES('b')"), 2L);
    // Two rows go in with one statement, and the id of the last one comes back.
    EXPECT_EQ(db.SaveDataToDBEx(L"INSERT INTO t(id, v) VALUES(40, 'c'), (41, 'd')"), 41L);
    // Statements that insert nothing hand back the id of the last insert.
    EXPECT_EQ(db.SaveDataToDBEx(L"UPDATE t SET v = 'z' WHERE id = 1"), 41L);
    EXPECT_EQ(db.SaveDataToDBEx(L"SELECT * FROM t"), 41L);
    EXPECT_EQ(db.SaveDataToDBEx(L"DELETE FROM t WHERE id = 2"), 41L);
    EXPECT_TRUE(ReadLogEntries().empty());

    // A failing insert: the last successful id, and the failure only in the log.
    long result = 0;
    // 'c' is already stored under id 40, so the insert breaks UNIQUE. The 41 that comes back is
    // what a successful UPDATE returned above: the value alone does not tell a caller whether the
    // statement worked.
    EXPECT_NO_THROW(result = db.SaveDataToDBEx(L"INSERT INTO t(v) VALUES('c')"));
    EXPECT_EQ(result, 41L);
    const LogEntry entry = OnlyEntry();
    EXPECT_EQ(entry.code, 19);
    EXPECT_EQ(entry.sql, "INSERT INTO t(v) VALUES('c')");
    EXPECT_EQ(entry.msg, "UNIQUE constraint failed: t.v");

    // The row id belongs to the handle: a new open starts again at 0.
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
    EXPECT_EQ(db.SaveDataToDBEx(L"SELECT 1"), 0L);
}

TEST_F(ExecutionTest, SaveDataToDBExKeepsTheLow32BitsAsASignedNumber)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY)"));
    struct Case
    {
        const wchar_t* rowId;
        long expected;
    };
    // The 64-bit row id is cut to its low 32 bits and read as signed. 2147483648 is 0x80000000 and
    // becomes -2147483648; 4294967301 leaves 5; the largest id leaves 0xFFFFFFFF, which is -1.
    // Several ids can therefore give one result, and 4294967296 gives 0, the same as no insert at
    // all.
    const Case cases[] = {
        {L"2147483647", 2147483647L},
        {L"2147483648", -2147483647L - 1},
        {L"4294967295", -1L},
        {L"4294967296", 0L},
        {L"4294967301", 5L},  // 2^32 + 5
        {L"-7", -7L},
        {L"9223372036854775807", -1L},
        {L"-9223372036854775808", 0L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.rowId));
        EXPECT_EQ(db.SaveDataToDBEx(L"INSERT INTO t VALUES(" + std::wstring(c.rowId) + L")"), c.expected);
    }
    // Cutting an id is not treated as a failure and leaves no entry.
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(ExecutionTest, WriteWhileAnotherConnectionHoldsTheWriteLockFailsAtOnceWith5)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    ASSERT_EQ(db.SaveDataToDBEx(L"INSERT INTO t VALUES('first')"), 1L);
    RawDb other(dir / L"a.db");
    // BEGIN IMMEDIATE takes the write lock at once, without a write, and holds it until the COMMIT
    // below.
    other.Exec("BEGIN IMMEDIATE");

    bool result = true;
    EXPECT_NO_THROW(result = db.ExecuteSQL(L"INSERT INTO t VALUES('blocked')"));
    EXPECT_FALSE(result);
    const LogEntry entry = OnlyEntry();
    // 5 is SQLITE_BUSY. It is one of the codes that give false and a log entry, not an exception.
    EXPECT_EQ(entry.code, 5);
    EXPECT_EQ(entry.sql, "INSERT INTO t VALUES('blocked')");
    EXPECT_EQ(entry.msg, "database is locked");

    // The 1 is the id of 'first', the last insert that worked on this handle; the blocked row was
    // not stored.
    EXPECT_EQ(db.SaveDataToDBEx(L"INSERT INTO t VALUES('blocked too')"), 1L);
    EXPECT_EQ(ReadLogEntries().size(), 2u);
    EXPECT_TRUE(db.ExecuteSQL(L"SELECT * FROM t")) << "reading is not blocked";

    other.Exec("COMMIT");
    // The blocked inserts used up no id, so the next one after 1 is 2.
    EXPECT_EQ(db.SaveDataToDBEx(L"INSERT INTO t VALUES('second')"), 2L);
    EXPECT_EQ(other.Scalar("SELECT group_concat(x) FROM t"), "first,second");
}

// A bare object (never connected) and a Closed one (disconnected) have no
// database: statements fail with 21, without a message, and nothing raises.
void ExpectNoDatabase(CTAVODBOperation& db)
{
    bool result = true;
    EXPECT_NO_THROW(result = db.ExecuteSQL(L"SELECT 1"));
    EXPECT_FALSE(result);
    // Starts at -1 so that the 0 checked below must come from the call.
    long rowId = -1;
    EXPECT_NO_THROW(rowId = db.SaveDataToDBEx(L"INSERT INTO t VALUES(1)"));
    EXPECT_EQ(rowId, 0L);
    EXPECT_FALSE(db.ExecuteSQL(L""));

    const std::vector<LogEntry> entries = ReadLogEntries();
    // Counts the whole log, so a caller must not have logged anything before. SaveDataToDBEx is
    // among the three although its return value shows no failure.
    ASSERT_EQ(entries.size(), 3u);
    const char* sqls[] = {"SELECT 1", "INSERT INTO t VALUES(1)", ""};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].code, 21);
        EXPECT_EQ(entries[i].sql, sqls[i]);
        EXPECT_EQ(entries[i].msg, "");
    }
}

TEST_F(ExecutionTest, ClosedObjectFailsWith21AndAnEmptyMessage)
{
    // Leaves a last row id of 1 before closing, while ExpectNoDatabase requires 0: the id does not
    // outlive the handle.
    ASSERT_EQ(db.SaveDataToDBEx(L"CREATE TABLE t(x); INSERT INTO t VALUES(1)"), 1L);
    db.DisconnectDB();
    ExpectNoDatabase(db);
}

// Uses TEST without the fixture, whose SetUp would connect the object.
TEST(ExecutionBare, BareObjectFailsWith21AndAnEmptyMessage)
{
    CTAVODBOperation db;
    ExpectNoDatabase(db);
}

} // namespace

namespace {

// A statement text that holds a NUL before its end would reach SQLite only
// up to the NUL. Every member that takes SQL text refuses it: nothing runs,
// the statement members log code 21 and give false, nothing raises.
TEST(ExecutionNul, EveryMemberRefusesATextHoldingANul)
{
    TempDir dir;
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB); INSERT INTO t VALUES(1, x'01'), (2, x'02')"));
    // The length is given because the string would otherwise end at the NUL: 13 characters, the
    // NUL and 11 more make 25. Cut there, the text would be a complete DELETE without its WHERE
    // and would empty the table.
    const std::wstring cut(L"DELETE FROM t\0 WHERE id=2", 25);
    const std::wstring query(L"SELECT * FROM t\0 WHERE id=2", 27);
    std::list<TAVO::_SResultRowWithBlob> records;
    unsigned char* data = nullptr;
    unsigned int size = 0;
    const unsigned char byte = 7;

    struct Case
    {
        const char* name;
        // Gives true when the member did not refuse as it should: it reported success, kept rows,
        // or returned an id other than 2, the last one inserted above.
        std::function<bool()> call;
        // False for the blob members, which record the last error but write no log entry.
        bool logs;
    };
    const Case cases[] = {
        {"ExecuteSQL", [&] { return db.ExecuteSQL(cut); }, true},
        {"SaveDataToDBEx", [&] { return db.SaveDataToDBEx(cut) != 2; }, true},  // the last row id, as usual
        {"ReadFromTable", [&] { return db.ReadFromTable(query) || !db.GetTableValues().empty(); }, true},
        {"ReadListFromTable", [&] { return db.ReadListFromTable(query) || !db.GetListTableValues().empty(); }, true},
        {"ReadMapFromTable", [&] { return db.ReadMapFromTable(query) || !db.GetMapTableValues().empty(); }, true},
        {"AttachDatabase", [&] { return db.AttachDatabase(ToWide(dir / L"b.db") + std::wstring(1, L'\0'), L"b"); },
         true},
        {"DetachDatabase", [&] { return db.DetachDatabase(std::wstring(L"main\0x", 6)); }, true},
        {"ForEachRow", [&] { return db.ForEachRow(cut, {}, nullptr); }, true},
        {"SaveBlobSQL", [&] { return db.SaveBlobSQL(std::wstring(L"UPDATE t SET b = ?\0 WHERE id=2", 30), &byte, 1); },
         false},
        {"ReadBlobSQL buffer", [&] { return db.ReadBlobSQL(query, data, size); }, false},
        {"ReadBlobSQL list", [&] { return db.ReadBlobSQL(query, records); }, false},
    };
    std::size_t entries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool result = true;
        EXPECT_NO_THROW(result = c.call());
        EXPECT_FALSE(result);
        EXPECT_EQ(db.GetLastErrorCode(), 21);
        EXPECT_NE(db.GetLastErrorMessage().find(L"NUL"), std::wstring::npos);
        const std::vector<LogEntry> log = ReadLogEntries();
        if (c.logs)
            ++entries;
        // For a case that does not log, this requires the size to be unchanged since the case
        // before.
        ASSERT_EQ(log.size(), entries);
        if (c.logs) {
            EXPECT_EQ(log.back().code, 21);
        }
    }
    // The refused reads left the output arguments as they were.
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(records.empty());
    RawDb raw(dir / L"a.db");
    // Both rows are intact. Cut at the NUL, the DELETE would have removed them and the UPDATE
    // would have set b to 07 in both.
    EXPECT_EQ(raw.Scalar("SELECT group_concat(id || ':' || hex(b)) FROM t"), "1:01,2:02");
    // The path given to AttachDatabase ended in a NUL; without it, attaching could have created
    // this file.
    EXPECT_FALSE(fs::exists(dir / L"b.db"));
}

} // namespace
