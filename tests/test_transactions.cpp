// BeginTransaction, CommitTransaction, RollbackTransaction and
// DiscardTransaction: SQLite's code back, an entry when SQLite gives a
// message, -1 without a database; and the count of closed databases that
// tells a transaction's database apart.
#include "TestSupport.h"

using namespace tavotest;

namespace {

// Fixture for the tests that need an open database: each starts with a new a.db holding one empty
// table t, and checks the outcome through a second connection rather than through db itself.
class TransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    }

    // Gives the committed rows of t as comma-separated text: rows 1 and 2 would read "1,2".
    // group_concat over no rows is NULL, which ifnull turns into "", so an empty table compares
    // equal to "".
    std::string Rows()
    {
        // A new connection for each call, so it sees what is in the file and not what db still
        // holds uncommitted.
        RawDb raw(dir / L"a.db");
        return raw.Scalar("SELECT ifnull(group_concat(x), '') FROM t");
    }

    // Declared before db, so it is destroyed after it: the database closes while the directory
    // object still exists.
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(TransactionTest, CommitKeepsAndRollbackUndoesWithCodeZero)
{
    EXPECT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
    EXPECT_EQ(db.CommitTransaction(), 0);
    EXPECT_EQ(Rows(), "1");

    EXPECT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(2)"));
    EXPECT_EQ(db.RollbackTransaction(), 0);
    // Still "1" and not "1,2": only the second transaction was undone.
    EXPECT_EQ(Rows(), "1");
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(TransactionTest, UncommittedRowsAreNotSeenByAnotherConnection)
{
    EXPECT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
    EXPECT_EQ(Rows(), "");
    EXPECT_EQ(db.CommitTransaction(), 0);
    EXPECT_EQ(Rows(), "1");
}

TEST_F(TransactionTest, MisplacedStatementsReturnOneAndLogTheirText)
{
    struct Case
    {
        // A member pointer lets one loop drive all four operations, in table order; the order
        // matters, because each call depends on the transaction state the earlier ones left.
        int (CTAVODBOperation::*call)();
        // The statement expected in the log, not one the test runs; a discard is logged with the
        // same text as a rollback.
        std::string sql;
        std::string msg;
    };
    const Case cases[] = {
        {&CTAVODBOperation::CommitTransaction, "commit transaction;", "cannot commit - no transaction is active"},
        {&CTAVODBOperation::RollbackTransaction, "rollback transaction;", "cannot rollback - no transaction is active"},
        {&CTAVODBOperation::DiscardTransaction, "rollback transaction;", "cannot rollback - no transaction is active"},
        {&CTAVODBOperation::BeginTransaction, "begin transaction;", ""},  // the first begin succeeds
        {&CTAVODBOperation::BeginTransaction, "begin transaction;", "cannot start a transaction within a transaction"},
    };
    // Entries build up in the log over the whole loop. The count goes 1, 2, 3 for the first three
    // failures, stays 3 for the begin that succeeds, and ends at 4.
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql + " / " + c.msg);
        // No operation is expected to return -2, so a call that throws before the assignment also
        // fails the check of the code.
        int code = -2;
        EXPECT_NO_THROW(code = (db.*c.call)());
        const std::vector<LogEntry> entries = ReadLogEntries();
        if (c.msg.empty()) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(entries.size(), expected);
            continue;
        }
        EXPECT_EQ(code, 1);
        ASSERT_EQ(entries.size(), ++expected);
        EXPECT_EQ(entries.back().code, 1);
        EXPECT_EQ(entries.back().sql, c.sql);
        EXPECT_EQ(entries.back().msg, c.msg);
    }
    // The refused second begin left the first transaction open.
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
    // Returns 0 only if a transaction is still open; the empty table afterwards shows that the
    // insert belonged to it.
    EXPECT_EQ(db.RollbackTransaction(), 0);
    EXPECT_EQ(Rows(), "");
}

TEST_F(TransactionTest, CommitBlockedByAReaderReturnsFiveAndTheTransactionStaysOpen)
{
    RawDb reader(dir / L"a.db");
    // BEGIN alone takes no lock; the SELECT does. Without the BEGIN the lock would go as soon as
    // the SELECT finished, and the commit below would not be blocked.
    reader.Exec("BEGIN; SELECT * FROM t;");  // holds a shared lock until it ends
    EXPECT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));

    // 5 is SQLITE_BUSY. The commit must lock out readers to write the file; SQLite keeps the
    // transaction open when it cannot, so the same commit succeeds once the reader has ended.
    EXPECT_EQ(db.CommitTransaction(), 5);
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 5);
    EXPECT_EQ(entries[0].sql, "commit transaction;");
    EXPECT_EQ(entries[0].msg, "database is locked");

    reader.Exec("COMMIT");
    EXPECT_EQ(db.CommitTransaction(), 0);
    EXPECT_EQ(Rows(), "1");
}

// Shared by the closed and the never connected object. It expects an empty log on entry, since it
// checks the whole log and not just what its own calls add.
void ExpectNoDatabase(CTAVODBOperation& db)
{
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_EQ(db.CommitTransaction(), -1);
    EXPECT_EQ(db.RollbackTransaction(), -1);
    EXPECT_EQ(db.DiscardTransaction(), -1);
    // 21 is SQLITE_MISUSE: the return value is -1, while the reason is kept as the last error.
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(TransactionTest, ClosedObjectGivesMinusOneAndLogsNothing)
{
    EXPECT_EQ(db.BeginTransaction(), 0);
    db.DisconnectDB();  // the open transaction ends with the handle
    ExpectNoDatabase(db);
    EXPECT_EQ(Rows(), "");
}

TEST(TransactionBare, BareObjectGivesMinusOneAndLogsNothing)
{
    CTAVODBOperation db;
    ExpectNoDatabase(db);
    // Reading an accessor makes no database either.
    EXPECT_TRUE(db.GetTableValues().empty());
    ExpectNoDatabase(db);
}

TEST_F(TransactionTest, RaisedCodeInsideATransactionLeavesTheTransactionOperationsQuiet)
{
    // A full database inside a transaction: the insert raises (statement
    // policy), SQLite rolls the transaction back, and the commit that
    // follows reports 1 without raising.
    EXPECT_EQ(db.BeginTransaction(), 0);
    // The first row goes in before the limit is set. With pages of 4096 bytes, 5 pages hold 20480
    // bytes, so the blob of 100000 below cannot fit.
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1); PRAGMA max_page_count=5"));
    EXPECT_THROW(db.ExecuteSQL(L"INSERT INTO t VALUES(randomblob(100000))"), CTAVODBException);
    int code = -2;
    EXPECT_NO_THROW(code = db.CommitTransaction());
    EXPECT_EQ(code, 1);
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 2u);
    // 13 is SQLITE_FULL, from the insert; the second entry is the commit that found no transaction
    // left.
    EXPECT_EQ(entries[0].code, 13);
    EXPECT_EQ(entries[1].code, 1);
    EXPECT_EQ(entries[1].sql, "commit transaction;");
    // Row 1 is gone too, although its own insert succeeded: the whole transaction was rolled back.
    EXPECT_EQ(Rows(), "");
}

TEST_F(TransactionTest, DiscardTransactionRollsBackAndReportsAsRollbackTransaction)
{
    // Through the rollback that the begin compiled, and again once that
    // statement has run before.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(db.BeginTransaction(), 0);
        // The index makes the second round a check of the first: CREATE INDEX i would fail if the
        // earlier discard had left the index behind.
        ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1); CREATE INDEX i ON t(x)"));
        EXPECT_EQ(db.DiscardTransaction(), 0);
        EXPECT_EQ(db.GetLastErrorCode(), 0);
        EXPECT_EQ(Rows(), "");
    }
    EXPECT_TRUE(ReadLogEntries().empty());

    // Both rounds closed their transactions, so this discard has nothing to roll back and fails as
    // a plain rollback would.
    EXPECT_EQ(db.DiscardTransaction(), 1);
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"cannot rollback - no transaction is active");
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 1);
    EXPECT_EQ(entries[0].sql, "rollback transaction;");
    EXPECT_EQ(entries[0].msg, "cannot rollback - no transaction is active");

    // The compiled rollback goes with its database; the next one compiles its own.
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
    EXPECT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(2)"));
    EXPECT_EQ(db.DiscardTransaction(), 0);
    EXPECT_EQ(Rows(), "");
}

// The expected count runs 0 while nothing has been closed, 1 after the first real close and 2
// after the second; neither connecting nor a disconnect with nothing open moves it.
TEST(TransactionGeneration, MovesOnAtEachCloseOfADatabase)
{
    TempDir dir;
    CTAVODBOperation db;
    EXPECT_EQ(db.GetConnectionGeneration(), 0u);
    db.DisconnectDB();  // nothing open: nothing closed
    EXPECT_EQ(db.GetConnectionGeneration(), 0u);
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    EXPECT_EQ(db.GetConnectionGeneration(), 0u);
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"b.db"), true));  // keeps a.db open
    EXPECT_EQ(db.GetConnectionGeneration(), 0u);
    db.DisconnectDB();
    // Two successful connects but one close, so the count is 1 and not 2.
    EXPECT_EQ(db.GetConnectionGeneration(), 1u);
    db.DisconnectDB();
    EXPECT_EQ(db.GetConnectionGeneration(), 1u);
    // Opening a.db again leaves the count at 1; only the disconnect that follows takes it to 2.
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
    db.DisconnectDB();
    EXPECT_EQ(db.GetConnectionGeneration(), 2u);
}

} // namespace
