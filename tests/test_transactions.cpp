// BeginTransaction, CommitTransaction and RollbackTransaction: SQLite's code
// back, an entry when SQLite gives a message, -1 without a database.
#include "TestSupport.h"

using namespace tavotest;

namespace {

// Each test gets its own directory and a database with the empty table t. Members are destroyed in
// reverse order, so db goes before the directory that holds its file.
class TransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    }

    // Reads through a second connection opened for this call, so it sees committed rows only. Rows
    // 1 and 2 would give "1,2"; group_concat over no rows is NULL, which ifnull turns into the
    // empty string.
    std::string Rows()
    {
        RawDb raw(dir / L"a.db");
        return raw.Scalar("SELECT ifnull(group_concat(x), '') FROM t");
    }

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
        int (CTAVODBOperation::*call)();
        std::string sql;
        std::string msg;
    };
    // The order matters, because all cases run on the same connection: the first two need no open
    // transaction, the third opens one, and the fourth is refused because of it. An empty msg
    // marks the call that must succeed.
    const Case cases[] = {
        {&CTAVODBOperation::CommitTransaction, "commit transaction;", "cannot commit - no transaction is active"},
        {&CTAVODBOperation::RollbackTransaction, "rollback transaction;", "cannot rollback - no transaction is active"},
        {&CTAVODBOperation::BeginTransaction, "begin transaction;", ""},  // the first begin succeeds
        {&CTAVODBOperation::BeginTransaction, "begin transaction;", "cannot start a transaction within a transaction"},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql + " / " + c.msg);
        // None of the calls is expected to return -2, so it would show that the assignment never
        // took place.
        int code = -2;
        EXPECT_NO_THROW(code = (db.*c.call)());
        const std::vector<LogEntry> entries = ReadLogEntries();
        if (c.msg.empty()) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(entries.size(), expected);
            continue;
        }
        EXPECT_EQ(code, 1);
        // The log accumulates over the loop, so the expected size grows with each refused call
        // only: 1, 2, still 2, then 3. The assertion also keeps back() off an empty vector.
        ASSERT_EQ(entries.size(), ++expected);
        EXPECT_EQ(entries.back().code, 1);
        EXPECT_EQ(entries.back().sql, c.sql);
        EXPECT_EQ(entries.back().msg, c.msg);
    }
    // The refused second begin left the first transaction open.
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
    EXPECT_EQ(db.RollbackTransaction(), 0);
    EXPECT_EQ(Rows(), "");
}

TEST_F(TransactionTest, CommitBlockedByAReaderReturnsFiveAndTheTransactionStaysOpen)
{
    // BEGIN alone takes no lock; the SELECT takes the shared one, even on an empty table. The
    // insert below can still proceed beside it, but the commit needs the file exclusively and gets
    // SQLITE_BUSY, 5.
    RawDb reader(dir / L"a.db");
    reader.Exec("BEGIN; SELECT * FROM t;");  // holds a shared lock until it ends
    EXPECT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));

    EXPECT_EQ(db.CommitTransaction(), 5);
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 5);
    EXPECT_EQ(entries[0].sql, "commit transaction;");
    EXPECT_EQ(entries[0].msg, "database is locked");

    reader.Exec("COMMIT");
    // Only the commit is repeated, not the insert: the row was still pending in the open
    // transaction.
    EXPECT_EQ(db.CommitTransaction(), 0);
    EXPECT_EQ(Rows(), "1");
}

// Expects an empty log, so a caller must not have caused an entry before.
void ExpectNoDatabase(CTAVODBOperation& db)
{
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_EQ(db.CommitTransaction(), -1);
    EXPECT_EQ(db.RollbackTransaction(), -1);
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(TransactionTest, ClosedObjectGivesMinusOneAndLogsNothing)
{
    // This begin succeeds, so the -1 that follows is due to the disconnect.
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
    // The page limit makes the next insert fail: with 4096-byte pages, five hold 20480 bytes, far
    // less than the 100000 of the blob. SQLite answers SQLITE_FULL, 13.
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1); PRAGMA max_page_count=5"));
    EXPECT_THROW(db.ExecuteSQL(L"INSERT INTO t VALUES(randomblob(100000))"), CTAVODBException);
    int code = -2;
    EXPECT_NO_THROW(code = db.CommitTransaction());
    EXPECT_EQ(code, 1);
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 13);
    EXPECT_EQ(entries[1].code, 1);
    EXPECT_EQ(entries[1].sql, "commit transaction;");
    // Row 1 is gone too, although its own insert succeeded: the rollback covered the whole
    // transaction.
    EXPECT_EQ(Rows(), "");
}

} // namespace
