// BackupTo onto an existing database that is larger than the copy: SQLite
// commits the copy and only then shortens the file. When that shortening, or
// the size query before it, fails, the destination holds the whole copy and
// BackupTo says so (true); a failure before the commit gives false with the
// old database as it was. The faults come from a file layer of the test's own.
#include "TestSupport.h"
#include "TruncateFaultVfs.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace tavotest;

namespace {

class BackupReplaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(dir / L"src");
        fs::create_directory(dir / L"dst");
        ASSERT_TRUE(db.ConnectDB(DbPath(dir / L"src", L"source.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA page_size=4096; CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB);"
                                  L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100) "
                                  L"INSERT INTO t(b) SELECT randomblob(1000) FROM c"));
    }
    // A rollback-journal database of |pageSize| bytes a page, several times
    // the size of the source.
    void MakeOld(int pageSize)
    {
        fs::remove(old);
        RawDb raw(old);
        raw.Exec("PRAGMA page_size=" + std::to_string(pageSize) +
                 "; CREATE TABLE earlier(x); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                 "LIMIT 400) INSERT INTO earlier SELECT randomblob(2000) FROM c");
    }
    static std::string Content(const fs::path& file)
    {
        return RawDb(file).Scalar("SELECT count(*) || ' ' || group_concat(id || hex(b), ',') FROM t");
    }

    TempDir dir;
    CTAVODBOperation db;
    const fs::path old = dir / L"dst" / ToPath(L"old.db");
};

TEST_F(BackupReplaceTest, AFailureAfterTheCommitIsACopyMadeOneBeforeItLeavesTheOldDatabase)
{
    const std::string expected = Content(dir / L"src" / ToPath(L"source.db"));
    // The source is open already: only the destination goes through the shim.
    TruncateFaultVfs vfs;
    struct Case
    {
        const char* name;
        int pageSize;  // the old database's
        bool failTruncates;
        bool failSizesAfterCommit;
        bool copied;
    };
    const Case cases[] = {
        {"the truncate after the commit fails", 4096, true, false, true},
        {"the size query after the commit fails", 4096, false, true, true},
        // With larger pages in the old database SQLite shortens the file
        // before its commit, and rolls the copy back when that fails.
        {"larger pages: the truncate before the commit fails", 16384, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOld(c.pageSize);
        const std::string before = ReadBytes(old);
        const int failuresBefore = vfs.Failures();
        vfs.FailTruncates(c.failTruncates);
        vfs.FailSizeQueriesAfterCommit(c.failSizesAfterCommit);
        bool ok = !c.copied;
        EXPECT_NO_THROW(ok = db.BackupTo(ToWide(old)));
        vfs.FailTruncates(false);
        vfs.FailSizeQueriesAfterCommit(false);
        EXPECT_GT(vfs.Failures(), failuresBefore) << "no fault was met";
        EXPECT_EQ(Listing(dir / L"dst"), std::vector<std::string>{"old.db"}) << "a journal left beside it";
        EXPECT_EQ(RawDb(old).Scalar("PRAGMA integrity_check"), "ok");
        if (c.copied) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(db.GetLastErrorCode(), 0);
            EXPECT_EQ(db.GetLastErrorMessage(), L"");
            EXPECT_EQ(Content(old), expected);
            EXPECT_EQ(RawDb(old).Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'earlier'"), "0");
            // The file stayed longer than its database: space SQLite reuses.
            RawDb copy(old);
            const long long used = std::stoll(copy.Scalar("PRAGMA page_count")) *
                                   std::stoll(copy.Scalar("PRAGMA page_size"));
            EXPECT_GT(static_cast<long long>(fs::file_size(old)), used);
            copy.Exec("INSERT INTO t(b) VALUES(randomblob(50000))");
            EXPECT_EQ(copy.Scalar("PRAGMA integrity_check"), "ok");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(db.GetLastErrorCode(), 10);
            EXPECT_EQ(ReadBytes(old), before) << "the old database changed";
        }
    }
    // Without faults, the copy replaces the old database and its length.
    MakeOld(4096);
    ASSERT_TRUE(db.BackupTo(ToWide(old)));
    EXPECT_EQ(Content(old), expected);
    EXPECT_TRUE(ReadLogEntries().empty());
}

} // namespace
