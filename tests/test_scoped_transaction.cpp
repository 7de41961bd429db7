// TAVO::Transaction, the header's scoped transaction: begun by its
// constructor, rolled back by its destructor unless committed, also when the
// host's code throws in between; it reports as the transaction members do.
#include "TestSupport.h"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace tavotest;

namespace {

static_assert(!std::is_copy_constructible_v<TAVO::Transaction>, "not copyable");
static_assert(!std::is_copy_assignable_v<TAVO::Transaction>, "not copyable");
static_assert(std::is_nothrow_move_constructible_v<TAVO::Transaction>, "movable");
static_assert(std::is_nothrow_move_assignable_v<TAVO::Transaction>, "movable");
static_assert(!std::is_default_constructible_v<TAVO::Transaction>, "always bound to a database object");

class ScopedTransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    }
    // The rows committed to the file, as another connection sees them.
    std::string Committed()
    {
        RawDb raw(dir / L"a.db");
        return raw.Scalar("SELECT count(*) || ':' || coalesce(group_concat(x), '') FROM t");
    }
    // No transaction open on the object: a new one begins (and is rolled back).
    void ExpectNoTransaction()
    {
        EXPECT_EQ(db.BeginTransaction(), 0);
        EXPECT_EQ(db.RollbackTransaction(), 0);
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(ScopedTransactionTest, AnExceptionMidWayRollsBackAndCommitsNothing)
{
    // The host's own exception, and the library's (a full database).
    try {
        TAVO::Transaction transaction(db);
        EXPECT_EQ(transaction.GetBeginCode(), 0);
        EXPECT_TRUE(transaction.IsOpen());
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('first')"));
        throw std::runtime_error("the host gives up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Committed(), "0:");
    ExpectNoTransaction();
    EXPECT_TRUE(ReadLogEntries().empty());

    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('before')"));
    try {
        TAVO::Transaction transaction(db);
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('inside')"));
        EXPECT_TRUE(db.ExecuteSQL(L"DELETE FROM t WHERE x = 'before'"));
        throw CTAVODBException(TAVODB_ERROR, L"thrown by the host");
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetMsg(), L"thrown by the host");
    }
    EXPECT_EQ(Committed(), "1:before");
    ExpectNoTransaction();
}

TEST_F(ScopedTransactionTest, ARollbackThatFailsIsSwallowedAndLeavesTheLastError)
{
    // A full database inside a transaction: SQLite rolls the whole
    // transaction back, so the destructor's rollback finds none.
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('kept'); PRAGMA max_page_count = 3"));
    bool raised = false;
    try {
        TAVO::Transaction transaction(db);
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('lost')"));
        db.ExecuteSQL(L"INSERT INTO t VALUES(randomblob(100000))");
    } catch (CTAVODBException& e) {
        raised = true;
        EXPECT_EQ(e.GetID(), TAVODB_FULL);
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"cannot rollback - no transaction is active");
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 13);
    EXPECT_EQ(entries[1].code, 1);
    EXPECT_EQ(entries[1].sql, "rollback transaction;");
    EXPECT_EQ(Committed(), "1:kept");

    // The same when the host ended the transaction behind the guard's back.
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA max_page_count = 1000"));
    {
        TAVO::Transaction transaction(db);
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('committed by hand'); COMMIT"));
    }
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"cannot rollback - no transaction is active");
    EXPECT_EQ(Committed(), "2:kept,committed by hand");
}

TEST_F(ScopedTransactionTest, CommitReturnsTheCommitsCodeAndTheDestructorThenDoesNothing)
{
    {
        TAVO::Transaction transaction(db);
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('a'); INSERT INTO t VALUES('b')"));
        EXPECT_EQ(transaction.Commit(), 0);
        EXPECT_FALSE(transaction.IsOpen());
        EXPECT_EQ(transaction.Commit(), -1) << "nothing to commit twice";
        EXPECT_EQ(transaction.Rollback(), -1);
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('c')"));  // autocommit again
    }
    EXPECT_EQ(Committed(), "3:a,b,c");
    EXPECT_TRUE(ReadLogEntries().empty());
    EXPECT_EQ(db.GetLastErrorCode(), 0);

    // An explicit rollback ends it too.
    {
        TAVO::Transaction transaction(db);
        EXPECT_TRUE(db.ExecuteSQL(L"DELETE FROM t"));
        EXPECT_EQ(transaction.Rollback(), 0);
        EXPECT_FALSE(transaction.IsOpen());
    }
    EXPECT_EQ(Committed(), "3:a,b,c");
    ExpectNoTransaction();
}

TEST_F(ScopedTransactionTest, ACommitRefusedWith5CanBeRetriedOrRolledBack)
{
    RawDb reader(dir / L"a.db");
    {
        TAVO::Transaction transaction(db);
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('waits')"));
        reader.Exec("BEGIN; SELECT * FROM t");  // a read lock: the commit cannot write
        EXPECT_EQ(transaction.Commit(), 5);
        EXPECT_TRUE(transaction.IsOpen());
        reader.Exec("COMMIT");
        EXPECT_EQ(transaction.Commit(), 0);
    }
    EXPECT_EQ(Committed(), "1:waits");
    {
        TAVO::Transaction transaction(db);
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('never')"));
        reader.Exec("BEGIN; SELECT * FROM t");
        EXPECT_EQ(transaction.Commit(), 5);
        reader.Exec("COMMIT");
    }  // rolled back here
    EXPECT_EQ(Committed(), "1:waits");
    ExpectNoTransaction();
}

TEST_F(ScopedTransactionTest, AGuardWhoseBeginFailedTouchesNoOtherTransaction)
{
    ASSERT_EQ(db.BeginTransaction(), 0);  // the host's own
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('outer')"));
    {
        TAVO::Transaction inner(db);
        EXPECT_EQ(inner.GetBeginCode(), 1);
        EXPECT_FALSE(inner.IsOpen());
        EXPECT_EQ(inner.Commit(), -1);
    }
    EXPECT_EQ(db.CommitTransaction(), 0) << "the outer transaction is still open";
    EXPECT_EQ(Committed(), "1:outer");

    // Without a database: the members' -1.
    CTAVODBOperation bare;
    TAVO::Transaction none(bare);
    EXPECT_EQ(none.GetBeginCode(), -1);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.Commit(), -1);
}

TAVO::Transaction BeginWithARow(CTAVODBOperation& db, const std::wstring& value)
{
    TAVO::Transaction transaction(db);
    db.ExecuteSQL(L"INSERT INTO t VALUES('" + value + L"')");
    return transaction;
}

TEST_F(ScopedTransactionTest, MovingHandsTheTransactionOn)
{
    {
        TAVO::Transaction moved = BeginWithARow(db, L"returned");
        EXPECT_TRUE(moved.IsOpen());
        TAVO::Transaction taken(std::move(moved));
        EXPECT_FALSE(moved.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
        EXPECT_EQ(moved.Commit(), -1);
        EXPECT_TRUE(taken.IsOpen());
        EXPECT_EQ(taken.Commit(), 0);
    }
    EXPECT_EQ(Committed(), "1:returned");

    // Assigning over an open guard rolls its own transaction back first.
    {
        TAVO::Transaction target = BeginWithARow(db, L"dropped");
        TAVO::Transaction source(db);  // its begin fails: one transaction at a time
        EXPECT_FALSE(source.IsOpen());
        target = std::move(source);
        EXPECT_FALSE(target.IsOpen());
        EXPECT_EQ(target.GetBeginCode(), 1);
    }
    EXPECT_EQ(Committed(), "1:returned");
    ExpectNoTransaction();

    std::vector<TAVO::Transaction> guards;
    guards.push_back(BeginWithARow(db, L"in a vector"));
    guards.reserve(8);  // moves the guard
    EXPECT_TRUE(guards.front().IsOpen());
    EXPECT_EQ(guards.front().Commit(), 0);
    guards.clear();
    EXPECT_EQ(Committed(), "2:returned,in a vector");
}

} // namespace
