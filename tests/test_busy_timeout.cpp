// SetBusyTimeout: without it a locked database fails at once with 5; with it
// the statement waits for the other connection to let go.
#include "TestSupport.h"

#include <chrono>
#include <thread>

using namespace tavotest;

namespace {

TEST(BusyTimeout, WaitsForALockThatIsReleased)
{
    TempDir dir;
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    RawDb other(dir / L"a.db");
    // BEGIN IMMEDIATE takes the write lock at once, without needing a write, so the other
    // connection's insert is blocked until the COMMIT.
    other.Exec("BEGIN IMMEDIATE");

    // The default: no waiting.
    EXPECT_FALSE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
    EXPECT_EQ(db.GetLastErrorCode(), 5);

    // 60 seconds is far above the 300 ms the lock is held, so the insert succeeds because of the
    // release and not because time ran out.
    EXPECT_EQ(db.SetBusyTimeout(60000), 0);
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.Exec("COMMIT");
    });
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(2)"));
    // The thread uses the other connection, so it must be joined before this one touches that
    // connection again.
    release.join();

    // 0 turns waiting off again.
    other.Exec("BEGIN IMMEDIATE");
    EXPECT_EQ(db.SetBusyTimeout(0), 0);
    EXPECT_FALSE(db.ExecuteSQL(L"INSERT INTO t VALUES(3)"));
    EXPECT_EQ(db.GetLastErrorCode(), 5);
    other.Exec("COMMIT");
    // Just the value 2 is present: the refused inserts of 1 and 3 left nothing behind and were not
    // retried later.
    EXPECT_EQ(other.Scalar("SELECT group_concat(x) FROM t"), "2");
}

TEST(BusyTimeout, AValueSetWithoutADatabaseAppliesToTheNextConnect)
{
    TempDir dir;
    CTAVODBOperation db;
    EXPECT_EQ(db.SetBusyTimeout(60000), 0);  // bare: kept for later
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    db.DisconnectDB();
    RawDb other(dir / L"a.db");
    // The lock is taken between the disconnect and the new connect, so the insert after it can
    // succeed only if the stored timeout reached the new connection.
    other.Exec("BEGIN IMMEDIATE");
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.Exec("COMMIT");
    });
    EXPECT_TRUE(db.ForEachRow(L"INSERT INTO t VALUES(?)", {L"1"}, nullptr));
    release.join();
    EXPECT_EQ(other.Scalar("SELECT count(*) FROM t"), "1");
}

} // namespace
