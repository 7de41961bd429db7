// TAVO::Transaction, the header's scoped transaction: begun by its
// constructor, rolled back by its destructor unless committed, also when the
// host's code throws in between; it reports as the transaction members do.
#include "FailingSqliteAllocator.h"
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

// How the database a guard began on goes away while the guard lives.
struct Closing
{
    const char* name;
    // Closes the guard's database, opens one again and begins someone
    // else's transaction there, writing a row; false when that fails.
    bool (*closeAndBeginAnother)(CTAVODBOperation& db, const fs::path& dir);
};

bool BeginAStranger(CTAVODBOperation& db)
{
    return db.BeginTransaction() == 0 && db.ExecuteSQL(L"INSERT INTO t VALUES('stranger')");
}

const Closing kClosings[] = {
    {"disconnect, reconnect the same file",
     [](CTAVODBOperation& db, const fs::path& dir) {
         db.DisconnectDB();
         return db.ConnectDB(DbPath(dir, L"a.db"), false) && BeginAStranger(db);
     }},
    {"disconnect, connect another file",
     [](CTAVODBOperation& db, const fs::path& dir) {
         db.DisconnectDB();
         return db.ConnectDB(DbPath(dir, L"b.db"), true) && db.ExecuteSQL(L"CREATE TABLE t(x)") &&
                BeginAStranger(db);
     }},
    {"disconnect, reconnect read-only",
     [](CTAVODBOperation& db, const fs::path& dir) {
         db.DisconnectDB();
         return db.ConnectReadOnly(DbPath(dir, L"a.db")) && db.BeginTransaction() == 0;
     }},
};

TEST_F(ScopedTransactionTest, AGuardWhoseDatabaseWasClosedNeverEndsAnotherTransaction)
{
    for (const Closing& closing : kClosings) {
        SCOPED_TRACE(closing.name);
        const std::uint64_t before = db.GetConnectionGeneration();
        {
            TAVO::Transaction transaction(db);
            ASSERT_EQ(transaction.GetBeginCode(), 0);
            ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('guard')"));
            ASSERT_TRUE(closing.closeAndBeginAnother(db, dir.path()));
            EXPECT_NE(db.GetConnectionGeneration(), before);
            EXPECT_FALSE(transaction.IsOpen());
            EXPECT_EQ(transaction.Commit(), 21) << "the stranger's transaction is not the guard's to commit";
            EXPECT_EQ(transaction.Commit(), -1);
            EXPECT_EQ(transaction.Rollback(), -1);
        }  // and not the destructor's to roll back
        EXPECT_EQ(db.CommitTransaction(), 0) << "the stranger's transaction is still open";
        // The guard's row went with its database; the first stranger's row stays.
        EXPECT_EQ(Committed(), "1:stranger");
        db.DisconnectDB();
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
    }
    RawDb other(dir / L"b.db");
    EXPECT_EQ(other.Scalar("SELECT group_concat(x) FROM t"), "stranger");
}

TEST_F(ScopedTransactionTest, AGuardWhoseDatabaseWasClosedDestructsAndRollsBackNothing)
{
    // Destroyed, and rolled back by hand, once another transaction is open.
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "Rollback()" : "destructor");
        {
            TAVO::Transaction transaction(db);
            ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('guard')"));
            ASSERT_TRUE(kClosings[0].closeAndBeginAnother(db, dir.path()));
            if (byHand) {
                EXPECT_EQ(transaction.Rollback(), 21);
            }
        }
        EXPECT_EQ(db.CommitTransaction(), 0);
        EXPECT_EQ(Committed(), byHand ? "2:stranger,stranger" : "1:stranger");
    }
    // A ConnectDB while the database is open keeps it, and the guard its transaction.
    {
        TAVO::Transaction transaction(db);
        ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('kept')"));
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
        EXPECT_TRUE(transaction.IsOpen());
        EXPECT_EQ(transaction.Commit(), 0);
    }
    EXPECT_EQ(Committed(), "3:stranger,stranger,kept");
    EXPECT_TRUE(ReadLogEntries().empty());
}

// SQLite's allocator failing under the guard's rollback. The allocator is
// taken while no connection is open: before the fixture's database.
class GuardWithoutMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(allocator.Installed());
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES('kept')"));
    }
    void TearDown() override { db.DisconnectDB(); }
    std::string Committed()
    {
        RawDb raw(dir / L"a.db");
        return raw.Scalar("SELECT count(*) || ':' || coalesce(group_concat(x), '') FROM t");
    }

    FailingSqliteAllocator allocator;
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(GuardWithoutMemoryTest, RowsARollbackWithoutMemoryDiscardedAreNeverCommitted)
{
    // Each of SQLite's allocations under the destructor fails in turn (none,
    // when the rollback needs none); then the host commits.
    for (int n = 1; n <= 200; ++n) {
        SCOPED_TRACE(n);
        bool failed = false;
        {
            TAVO::Transaction transaction(db);
            ASSERT_EQ(transaction.GetBeginCode(), 0);
            ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('discarded'); INSERT INTO t VALUES(randomblob(5000))"));
            FailingSqliteAllocator::FailNth(n);
        }
        failed = FailingSqliteAllocator::Failed();
        FailingSqliteAllocator::Disarm();
        db.CommitTransaction();
        EXPECT_EQ(Committed(), "1:kept");
        EXPECT_EQ(db.BeginTransaction(), 0) << "no transaction is left open";
        EXPECT_EQ(db.RollbackTransaction(), 0);
        if (!failed)
            break;
    }
}

TEST_F(GuardWithoutMemoryTest, ARollbackThatFailsAllTheSameLeavesATransactionThatNeverCommits)
{
    // A new index makes SQLite compile every statement of the connection
    // anew before it next runs, the guard's rollback too: with no memory at
    // all that fails, and the transaction stays open.
    const struct
    {
        const char* name;
        bool (*commit)(CTAVODBOperation& db);
    } commits[] = {
        {"CommitTransaction", [](CTAVODBOperation& host) { return host.CommitTransaction() == 0; }},
        {"COMMIT through ExecuteSQL", [](CTAVODBOperation& host) { return host.ExecuteSQL(L"COMMIT"); }},
        {"COMMIT through ForEachRow", [](CTAVODBOperation& host) { return host.ForEachRow(L"COMMIT", {}, {}); }},
    };
    for (const auto& commit : commits) {
        SCOPED_TRACE(commit.name);
        {
            TAVO::Transaction transaction(db);
            ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('discarded'); CREATE INDEX i ON t(x)"));
            FailingSqliteAllocator::FailAll();
        }
        ASSERT_TRUE(FailingSqliteAllocator::Failed());
        FailingSqliteAllocator::Disarm();
        EXPECT_EQ(db.GetLastErrorCode(), 7) << "the rollback met no memory";
        EXPECT_EQ(db.BeginTransaction(), 1) << "its transaction is still open";

        EXPECT_FALSE(commit.commit(db));
        EXPECT_EQ(db.GetLastErrorCode(), 19);
        EXPECT_EQ(Committed(), "1:kept");

        // The transaction is gone, and with it the rule: the next one commits.
        ASSERT_EQ(db.BeginTransaction(), 0);
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('next')"));
        EXPECT_EQ(db.CommitTransaction(), 0);
        EXPECT_EQ(Committed(), "2:kept,next");
        ASSERT_TRUE(db.ExecuteSQL(L"DELETE FROM t WHERE x = 'next'"));
    }
}

TEST_F(GuardWithoutMemoryTest, AFailedRollbackEndsItsRuleWhenTheTransactionEnds)
{
    // Rolled back by hand, or by closing the database: later transactions commit.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "rolled back");
        {
            TAVO::Transaction transaction(db);
            ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('discarded'); CREATE INDEX i ON t(x)"));
            FailingSqliteAllocator::FailAll();
        }
        FailingSqliteAllocator::Disarm();
        ASSERT_EQ(db.GetLastErrorCode(), 7);
        if (close) {
            db.DisconnectDB();
            ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
        } else {
            EXPECT_EQ(db.RollbackTransaction(), 0);
        }
        EXPECT_EQ(Committed(), "1:kept");
        {
            TAVO::Transaction transaction(db);
            EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('next')"));
            EXPECT_EQ(transaction.Commit(), 0);
        }
        EXPECT_EQ(Committed(), "2:kept,next");
        ASSERT_TRUE(db.ExecuteSQL(L"DELETE FROM t WHERE x = 'next'"));
    }
}

TEST_F(GuardWithoutMemoryTest, ABeginThatCannotCompileItsRollbackBeginsNothing)
{
    // Each of SQLite's allocations of a first begin on a database fails in
    // turn: the guard then holds nothing, and nothing is open.
    for (int n = 1; n <= 500; ++n) {
        SCOPED_TRACE(n);
        db.DisconnectDB();
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
        FailingSqliteAllocator::FailNth(n);
        TAVO::Transaction transaction(db);
        const bool failed = FailingSqliteAllocator::Failed();
        FailingSqliteAllocator::Disarm();
        if (transaction.GetBeginCode() != 0) {
            EXPECT_TRUE(failed);
            EXPECT_EQ(transaction.GetBeginCode(), 7);
            EXPECT_FALSE(transaction.IsOpen());
            EXPECT_EQ(db.RollbackTransaction(), 1) << "nothing began";
            continue;
        }
        ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('discarded'); CREATE INDEX IF NOT EXISTS i ON t(x)"));
        EXPECT_EQ(transaction.Rollback(), 0);
        EXPECT_EQ(Committed(), "1:kept");
        if (!failed)
            break;
    }
}

} // namespace
