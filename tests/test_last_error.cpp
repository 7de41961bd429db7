// GetLastErrorCode and GetLastErrorMessage: every family of members sets
// them, a success clears them, the accessors leave them alone, and they hold
// exactly what the log entry holds, also when no entry can be written.
#include "TestSupport.h"

#include <atomic>
#include <string>
#include <thread>

using namespace tavotest;

namespace {

class LastErrorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true)); }

    // A success must reset the code and the message together, or a caller could read a stale
    // message beside code 0.
    void ExpectCleared()
    {
        EXPECT_EQ(db.GetLastErrorCode(), 0);
        EXPECT_EQ(db.GetLastErrorMessage(), L"");
    }
    // The last error equals the latest entry of the log.
    void ExpectLatestEntry()
    {
        const std::vector<LogEntry> entries = ReadLogEntries();
        // Guards back() below, which needs an entry. A failed ASSERT leaves only this helper, not
        // the test that called it.
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(db.GetLastErrorCode(), entries.back().code);
        // The object holds wide text and the entry narrow text, so the message is converted before
        // the comparison.
        EXPECT_EQ(Utf8(db.GetLastErrorMessage()), entries.back().msg);
    }

    TempDir dir;
    CTAVODBOperation db;
};

// Works without the fixture, whose SetUp would already have connected the object.
TEST(LastErrorFresh, NewObjectReportsNoError)
{
    CTAVODBOperation db;
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    EXPECT_EQ(db.GetLastErrorMessage(), L"");
    EXPECT_TRUE(db.GetColumnNames().empty());
}

TEST_F(LastErrorTest, StatementMembersHoldTheLoggedEntryAndASuccessClearsIt)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, v)"));
    // Each member fails once, differently, then succeeds once.
    struct Case
    {
        const char* name;
        // Both calls report success as true, so members with other return values are wrapped to
        // fit.
        std::function<bool()> fail;
        std::function<bool()> succeed;
        int code;
        std::wstring message;
    };
    // The order matters for the last two cases: the successful attach adds b.db as "other", which
    // the successful detach then removes.
    const Case cases[] = {
        {"ExecuteSQL", [&] { return db.ExecuteSQL(L"SELEC 1"); }, [&] { return db.ExecuteSQL(L"SELECT 1"); }, 1,
         L"near \"SELEC\": syntax error"},
        {"SaveDataToDBEx",
         [&] {
             // The second INSERT repeats the key 1 and fails with 19, SQLite's constraint code.
             // The return value is ignored here and the last error decides. The success case uses
             // the key 2, which is free whether or not the first row was kept.
             db.SaveDataToDBEx(L"INSERT INTO t VALUES(1, 'a'); INSERT INTO t VALUES(1, 'b')");
             return db.GetLastErrorCode() == 0;
         },
         [&] { return db.SaveDataToDBEx(L"INSERT INTO t VALUES(2, 'c')") == 2; }, 19,
         L"UNIQUE constraint failed: t.id"},
        {"ReadFromTable", [&] { return db.ReadFromTable(L"SELECT * FROM nowhere"); },
         [&] { return db.ReadFromTable(L"SELECT 1"); }, 1, L"no such table: nowhere"},
        {"ReadListFromTable", [&] { return db.ReadListFromTable(L"SELECT nocol FROM t"); },
         [&] { return db.ReadListFromTable(L"SELECT 1"); }, 1, L"no such column: nocol"},
        {"ReadMapFromTable", [&] { return db.ReadMapFromTable(L"SELECT * FROM \u00FCber"); },
         [&] { return db.ReadMapFromTable(L"SELECT 1, 2"); }, 1, L"no such table: \u00FCber"},
        {"AttachDatabase", [&] { return db.AttachDatabase(DbPath(dir.path(), L"b.db"), L"main"); },
         [&] { return db.AttachDatabase(DbPath(dir.path(), L"b.db"), L"other"); }, 1,
         L"database main is already in use"},
        {"DetachDatabase", [&] { return db.DetachDatabase(L"nothing"); },
         [&] { return db.DetachDatabase(L"other"); }, 1, L"no such database: nothing"},
    };
    // The success follows directly on a failure, so ExpectCleared proves that an error was really
    // removed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.fail());
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        EXPECT_EQ(db.GetLastErrorMessage(), c.message);
        ExpectLatestEntry();
        EXPECT_TRUE(c.succeed());
        ExpectCleared();
    }
    // The successful reads left cells in the three containers of db, and these must be released.
    for (auto& row : db.GetTableValues())
        ReleaseRow(row);
    ReleaseCells(db.GetListTableValues());
    ReleaseCells(db.GetMapTableValues());
}

TEST_F(LastErrorTest, SetBeforeTheExceptionIsRaised)
{
    // With SQLite's usual pages of 4096 bytes the cap of 5 pages is 20480 bytes, so a blob of
    // 100000 bytes cannot fit and the INSERT fails with 13, database full.
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); PRAGMA max_page_count=5"));
    try {
        db.ExecuteSQL(L"INSERT INTO t VALUES(randomblob(100000))");
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_FULL);
        // The object already holds the error when the handler runs, with the same message that the
        // exception carries.
        EXPECT_EQ(db.GetLastErrorCode(), 13);
        EXPECT_EQ(db.GetLastErrorMessage(), e.GetMsg());
    }
    ExpectLatestEntry();
}

TEST_F(LastErrorTest, AccessorsLeaveItAlone)
{
    EXPECT_FALSE(db.ExecuteSQL(L"SELEC 1"));
    // The results are dropped on purpose: what counts is that these calls do not clear or replace
    // the error of the failed statement.
    db.GetTableValues();
    db.GetListTableValues();
    db.GetMapTableValues();
    db.GetColumnNames();
    EXPECT_EQ(db.FreeMemory(), 0);
    // Reading the message does not use it up; it is read again below.
    db.GetLastErrorMessage();
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"near \"SELEC\": syntax error");
}

TEST_F(LastErrorTest, ConnectDBRefusalsOpenFailuresAndSuccess)
{
    // The plain false of a missing file and of a path without a folder.
    CTAVODBOperation other;
    // A missing file with create set to false is an expected outcome, so it gives false and code
    // 14, SQLite's "cannot open", and no exception.
    EXPECT_FALSE(other.ConnectDB(DbPath(dir.path(), L"missing.db"), false));
    EXPECT_EQ(other.GetLastErrorCode(), 14);
    EXPECT_NE(other.GetLastErrorMessage().find(L"create is false"), std::wstring::npos);
    // The path has no folder part and is refused even though create is true.
    EXPECT_FALSE(other.ConnectDB(L"bare.db", true));
    EXPECT_EQ(other.GetLastErrorCode(), 14);
    EXPECT_NE(other.GetLastErrorMessage().find(L"separator"), std::wstring::npos);
    EXPECT_FALSE(fs::exists(dir / L"missing.db"));

    // A failed open: SQLite's code and message; the exception carries 0.
    try {
        // The path exists, so this is not the refusal of a missing file: SQLite itself fails to
        // open it, and that raises.
        other.ConnectDB(ToWide(dir.path()), false);  // a directory
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        // The exception carries 0 although the open failed, so a handler has to ask the object for
        // the code.
        EXPECT_EQ(e.GetID(), TAVODB_OK);
        EXPECT_EQ(other.GetLastErrorCode(), 14);
        EXPECT_EQ(other.GetLastErrorMessage(), e.GetMsg());
        EXPECT_EQ(e.GetMsg(), L"unable to open database file");
    }
    // The object that failed three times can still connect, and this success clears its error.
    EXPECT_TRUE(other.ConnectDB(DbPath(dir.path(), L"b.db"), true));
    EXPECT_EQ(other.GetLastErrorCode(), 0);
    EXPECT_EQ(other.GetLastErrorMessage(), L"");
}

TEST_F(LastErrorTest, TransactionsHoldSQLitesCodeAndMessage)
{
    // No transaction was begun, so SQLite refuses the commit. The member returns SQLite's code,
    // here 1, which is also the last error.
    EXPECT_EQ(db.CommitTransaction(), 1);
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"cannot commit - no transaction is active");
    ExpectLatestEntry();
    EXPECT_EQ(db.BeginTransaction(), 0);
    ExpectCleared();
    EXPECT_EQ(db.RollbackTransaction(), 0);
    db.DisconnectDB();
    // Without a connection the return value is -1, which is no SQLite result code, while the last
    // error becomes 21, misuse.
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    EXPECT_FALSE(db.GetLastErrorMessage().empty());
    // An object that never connected says the same, for each of the three.
    using Member = int (CTAVODBOperation::*)();
    for (const Member member : {&CTAVODBOperation::BeginTransaction, &CTAVODBOperation::CommitTransaction,
                                &CTAVODBOperation::RollbackTransaction}) {
        // A new object for each member, so that the error found can only come from that one call.
        CTAVODBOperation bare;
        EXPECT_EQ((bare.*member)(), -1);
        EXPECT_EQ(bare.GetLastErrorCode(), 21);
        // db still holds the error of its BeginTransaction after the disconnect, so it must not be
        // used between there and this loop.
        EXPECT_EQ(bare.GetLastErrorMessage(), db.GetLastErrorMessage());
    }
}

TEST_F(LastErrorTest, BlobAndFileMembersNameWhatFailed)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE b(id INTEGER PRIMARY KEY, data BLOB NOT NULL)"));
    const unsigned char bytes[] = {1, 2, 3};
    WriteBytes(dir / L"in.bin", "abc");
    unsigned char* data = nullptr;
    unsigned int size = 0;
    std::list<TAVO::_SResultRowWithBlob> rows;
    const std::wstring in = ToWide(dir / L"in.bin");
    // The folder "no" is not created, so a file in it cannot be opened for writing.
    const std::wstring nowhere = ToWide(dir / L"no" / L"out.bin");
    const std::wstring missing = ToWide(dir / L"missing.bin");

    struct Case
    {
        const char* name;
        std::function<bool()> call;
        int code;
        std::wstring message;  // empty: only the code is checked, and a message is there
    };
    // The INSERTs can share the key 1 because none of them succeeds. A null pointer with size 0
    // binds NULL and so breaks NOT NULL. "SELECT ?" gives a row where none is expected and fails
    // with 100, SQLite's code for a row. Text that is only a comment holds no statement and fails
    // with 21.
    const Case cases[] = {
        {"SaveBlobSQL syntax", [&] { return db.SaveBlobSQL(L"INSER INTO b VALUES(1, ?)", bytes, 3); }, 1,
         L"near \"INSER\": syntax error"},
        {"SaveBlobSQL constraint", [&] { return db.SaveBlobSQL(L"INSERT INTO b VALUES(1, ?)", nullptr, 0); }, 19,
         L"NOT NULL constraint failed: b.data"},
        {"SaveBlobSQL row", [&] { return db.SaveBlobSQL(L"SELECT ?", bytes, 3); }, 100, L""},
        {"SaveBlobSQL no statement", [&] { return db.SaveBlobSQL(L"-- none", bytes, 3); }, 21, L""},
        {"ReadBlobSQL buffer", [&] { return db.ReadBlobSQL(L"SELECT * FROM nowhere", data, size); }, 1,
         L"no such table: nowhere"},
        {"ReadBlobSQL list", [&] { return db.ReadBlobSQL(L"SELECT data FROM nowhere", rows); }, 1,
         L"no such table: nowhere"},
        {"SaveBinaryFile missing file", [&] { return db.SaveBinaryFile(missing.c_str(), L"INSERT INTO b VALUES(1, ?)"); },
         14, L""},
        {"SaveBinaryFile constraint",
         [&] { return db.SaveBinaryFile(in.c_str(), L"INSERT INTO b VALUES(1, NULL)"); }, 19,
         L"NOT NULL constraint failed: b.data"},
        {"SaveBinaryFile null", [&] { return db.SaveBinaryFile(nullptr, L"SELECT 1"); }, 21, L""},
        {"LoadBinaryFile syntax", [&] { return db.LoadBinaryFile(in.c_str(), L"SELEC 1"); }, 1,
         L"near \"SELEC\": syntax error"},
        {"LoadBinaryFile folder missing", [&] { return db.LoadBinaryFile(nowhere.c_str(), L"SELECT 1, x'00'"); },
         14, L""},
    };
    const std::size_t entriesBefore = ReadLogEntries().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        if (c.message.empty()) {
            EXPECT_FALSE(db.GetLastErrorMessage().empty());
        } else {
            EXPECT_EQ(db.GetLastErrorMessage(), c.message);
        }
        // A success clears it again.
        ASSERT_TRUE(db.SaveBlobSQL(L"SELECT ? WHERE 0", bytes, 3));
        // The statement above takes the blob but returns no row, so unlike a plain "SELECT ?" it
        // succeeds, and it stores nothing that could disturb the next case.
        EXPECT_EQ(db.GetLastErrorCode(), 0);
        EXPECT_EQ(db.GetLastErrorMessage(), L"");
    }
    EXPECT_EQ(ReadLogEntries().size(), entriesBefore);  // these members still never log
    // The failed read left the pointer as it was, so there is no buffer to delete.
    EXPECT_EQ(data, nullptr);
}

TEST_F(LastErrorTest, ExactWhenTheLogCannotBeWritten)
{
    // A directory where the log file would be: no entry can be written.
    const fs::path log = LogPath();
    // A file left by earlier tests has to go first, because a directory cannot be created under a
    // name that a file holds.
    fs::remove(log);
    fs::create_directory(log);
    struct Restore
    {
        fs::path log;
        // Runs however the test ends, also after a fatal assertion, so that later tests find the
        // log's path free again.
        ~Restore()
        {
            fs::remove_all(log);
        }
    } restore{log};
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT * FROM \u00E9t\u00E9"));
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"no such table: \u00E9t\u00E9");
    // A transaction member fails as well, and its message replaces the one before even though
    // neither can be logged.
    EXPECT_EQ(db.RollbackTransaction(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"cannot rollback - no transaction is active");
    // The directory is still in place, so the calls above really ran without a log file to write
    // to.
    EXPECT_TRUE(fs::is_directory(log));
}

TEST(LastErrorThreads, EachObjectSeesOnlyItsOwn)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    TempDir dir;
    std::vector<std::unique_ptr<CTAVODBOperation>> objects;
    for (int t = 0; t < kThreads; ++t) {
        objects.push_back(std::make_unique<CTAVODBOperation>());
        // Every object gets a database file of its own, so the threads do not wait for each
        // other's locks.
        ASSERT_TRUE(objects.back()->ConnectDB(DbPath(dir.path(), L"t" + std::to_wstring(t) + L".db"), true));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            CTAVODBOperation& db = *objects[static_cast<std::size_t>(t)];
            for (int round = 0; round < kRounds; ++round) {
                // The name is unique to thread and round, such as missing_2_17, so a message from
                // another object or an earlier round shows up as a mismatch.
                const std::wstring table = L"missing_" + std::to_wstring(t) + L"_" + std::to_wstring(round);
                db.ExecuteSQL(L"SELECT * FROM " + table);
                if (db.GetLastErrorCode() != 1 || db.GetLastErrorMessage() != L"no such table: " + table)
                    ++mismatches;
                db.ExecuteSQL(L"SELECT 1");
                // Each round also checks the clearing, which makes 4 * 300 * 2 = 2400 checks in
                // all.
                if (db.GetLastErrorCode() != 0)
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, when no thread can add to the count any more.
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
