// StoreFile and ExtractFile when the host's file or the database fails half
// way through: a real file whose read or write fails after some pieces (a
// file layer of the test's own, FailingFiles), a file cut short or grown
// while it is read, a database read that fails (FailingVfs). Each failure
// leaves the cell, or the target file, as it was and nothing beside the
// target. Linked with the library's object files, where the file layer is.
#include "FailingFiles.h"
#include "FailingVfs.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace tavotest;

namespace {

constexpr long long kMiB = 1024 * 1024;

std::string Pattern(std::size_t size)
{
    std::string out(size, '\0');
    std::uint32_t seed = 77;
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

class PieceFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            RawDb raw(dir / L"faults.db");
            raw.Exec("CREATE TABLE f(id INTEGER PRIMARY KEY, content, note)");
            raw.Exec("INSERT INTO f VALUES(1, 'old', NULL), (2, randomblob(4 * 1048576), NULL)");
        }
        fs::create_directory(dir / L"out");
        WriteBytes(dir / L"in.bin", Pattern(4 * kMiB));
        WriteBytes(dir / L"out" / L"keep.bin", "keep");
    }
    void Connect() { ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"faults.db"), false)); }
    std::string Scalar(const std::string& sql)
    {
        RawDb raw(dir / L"faults.db");
        return raw.Scalar(sql);
    }
    std::string Stored1() { return Scalar("SELECT typeof(content) || ':' || hex(content) FROM f WHERE id = 1"); }
    void ExpectTargetIntact()
    {
        EXPECT_EQ(ReadBytes(dir / L"out" / L"keep.bin"), "keep");
        EXPECT_EQ(Listing(dir / L"out"), std::vector<std::string>{"keep.bin"}) << "nothing beside the target";
    }
    std::wstring In() const { return ToWide(dir / L"in.bin"); }
    std::wstring Keep() const { return ToWide(dir / L"out" / L"keep.bin"); }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(PieceFaultTest, AReadErrorInTheMiddleOfTheFileLeavesTheCellAsItWas)
{
    Connect();
    FailingFiles files;
    files.FailReadsAfter(kMiB + kMiB / 2);  // the second piece fails
    EXPECT_FALSE(db.StoreFile(In().c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_IOERR);
    EXPECT_EQ(Stored1(), "text:6F6C64");
    EXPECT_EQ(db.BeginTransaction(), 0) << "no transaction is left open";
    EXPECT_EQ(db.RollbackTransaction(), 0);
    EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
}

TEST_F(PieceFaultTest, InsideATransactionOnlyTheStoreIsRolledBack)
{
    Connect();
    FailingFiles files;
    ASSERT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"UPDATE f SET note = 'kept' WHERE id = 1"));
    files.FailReadsAfter(2 * kMiB);
    EXPECT_FALSE(db.StoreFile(In().c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_IOERR);
    ASSERT_EQ(db.CommitTransaction(), 0) << "the host's transaction is still open";
    EXPECT_EQ(Scalar("SELECT note || ':' || content FROM f WHERE id = 1"), "kept:old");
}

TEST_F(PieceFaultTest, AFileCutShortOrGrownWhileItIsReadGives10)
{
    Connect();
    FailingFiles files;
    // Cut short after its first piece is read: the next piece finds the end.
    files.afterRead = [&](long long) {
        fs::resize_file(dir / L"in.bin", kMiB + 10);
        files.afterRead = nullptr;
    };
    EXPECT_FALSE(db.StoreFile(In().c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_IOERR);
    EXPECT_EQ(Stored1(), "text:6F6C64");

    // Grown after its first piece: the cell would hold only a part of it.
    WriteBytes(dir / L"in.bin", Pattern(2 * kMiB));
    files.afterRead = [&](long long) {
        WriteBytes(dir / L"in.bin", Pattern(3 * kMiB));
        files.afterRead = nullptr;
    };
    EXPECT_FALSE(db.StoreFile(In().c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_IOERR);
    EXPECT_EQ(Stored1(), "text:6F6C64");
}

TEST_F(PieceFaultTest, AWriteThatFailsInTheMiddleLeavesTheTargetAsItWas)
{
    Connect();
    FailingFiles files;
    files.FailWritesAfter(2 * kMiB + 100);
    EXPECT_FALSE(db.ExtractFile(Keep().c_str(), L"f", L"content", 2));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_IOERR);
    ExpectTargetIntact();
    EXPECT_EQ(files.Created(), 1);
    EXPECT_EQ(files.Removed(), 1);
}

TEST_F(PieceFaultTest, ACloseOrRenameThatFailsLeavesTheTargetAsItWas)
{
    Connect();
    FailingFiles files;
    files.FailCloses(true);
    EXPECT_FALSE(db.ExtractFile(Keep().c_str(), L"f", L"content", 2));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_IOERR);
    ExpectTargetIntact();
    files.FailCloses(false);
    files.FailReplaces(true);
    EXPECT_FALSE(db.ExtractFile(Keep().c_str(), L"f", L"content", 2));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_CANTOPEN);
    ExpectTargetIntact();
    files.FailReplaces(false);
    ASSERT_TRUE(db.ExtractFile(Keep().c_str(), L"f", L"content", 2));
    EXPECT_EQ(ReadBytes(dir / L"out" / L"keep.bin").size(), static_cast<std::size_t>(4 * kMiB));
}

TEST_F(PieceFaultTest, ADatabaseReadErrorInTheMiddleLeavesTheTargetAsItWas)
{
    FailingVfs vfs;
    Connect();
    FailingFiles files;
    // The cell's pages are not in the cache of a fresh connection: each
    // piece is read from the file, and the third one fails.
    files.afterWrite = [&](long long written) {
        if (written >= 2 * kMiB)
            vfs.FailReads(true);
    };
    EXPECT_FALSE(db.ExtractFile(Keep().c_str(), L"f", L"content", 2));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_IOERR);
    vfs.FailReads(false);
    EXPECT_GT(vfs.Failures(), 0);
    ExpectTargetIntact();
}

TEST_F(PieceFaultTest, AFullDiskAtTheCommitLeavesTheCellAsItWas)
{
    FailingVfs vfs;
    Connect();
    // Room for some pages, not for 4 MiB of them.
    vfs.FillDiskAfter(kMiB);
    EXPECT_FALSE(db.StoreFile(In().c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_FULL);
    vfs.FillDiskAfter(-1);
    EXPECT_EQ(Stored1(), "text:6F6C64");
    EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.BeginTransaction(), 0) << "no transaction is left open";
    EXPECT_EQ(db.RollbackTransaction(), 0);
}

} // namespace
