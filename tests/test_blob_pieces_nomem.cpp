// The blob members with SQLite's allocator failing: for each member, the
// first allocation SQLite makes inside it fails, then the second, and so on
// until the member runs without meeting a failure. Each run gives either the
// right result or false with 7, and leaves the cell, the file and the
// connection as they were; LeakSanitizer (the sanitizer build) and Valgrind
// see every run. The allocator is process-wide, so this program sets it
// before SQLite starts, once for all of its tests.
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>

using namespace tavotest;

namespace {

// SQLite's own allocator, filled in by FailingAllocator before the wrappers are installed. They
// hand it each call they do not fail, so every block comes from it and goes back to it.
sqlite3_mem_methods g_system;
// Allocations still allowed before they begin to fail; -1: none fails.
std::atomic<long long> g_allowed{-1};
// Allocations failed since the last Arm.
std::atomic<int> g_failed{0};
// True: every allocation fails once the first has; false: only that one.
std::atomic<bool> g_persistent{false};

// Counts down the allowance and tells whether this allocation fails. With g_allowed at 2, two
// calls pass and the third fails. In the persistent mode the allowance then stays at 0, so later
// calls fail too; otherwise it goes to -1 and they pass again.
bool Fails()
{
    long long allowed = g_allowed.load();
    if (allowed < 0)
        return false;
    if (allowed == 0) {
        ++g_failed;
        if (!g_persistent)
            g_allowed = -1;
        return true;
    }
    g_allowed = allowed - 1;
    return false;
}

void* FailingMalloc(int size)
{
    return Fails() ? nullptr : g_system.xMalloc(size);
}

// On failure the old block is left alone, as SQLite expects of a failed realloc: it still owns
// that block and frees it later.
void* FailingRealloc(void* old, int size)
{
    return Fails() ? nullptr : g_system.xRealloc(old, size);
}

// Freeing is not counted and does not fail, so SQLite can clean up even while every allocation is
// refused.
void Free(void* block)
{
    g_system.xFree(block);
}
int Size(void* block)
{
    return g_system.xSize(block);
}
int Roundup(int size)
{
    return g_system.xRoundup(size);
}
// The data passed here is pAppData of the installed table, which SetUp copies from the system's,
// so the real allocator gets its own pointer back.
int Init(void* data)
{
    return g_system.xInit(data);
}
void Shutdown(void* data)
{
    g_system.xShutdown(data);
}

class FailingAllocator : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // sqlite3_config refuses to change the allocator once SQLite is initialized, so it has to
        // be shut down first. The system's methods must be fetched before the failing ones are
        // set, or the wrappers would end up calling themselves.
        ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
        ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_system), SQLITE_OK);
        static sqlite3_mem_methods failing = {FailingMalloc, Free, FailingRealloc, Size, Roundup, Init, Shutdown,
                                              nullptr};
        failing.pAppData = g_system.pAppData;
        ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_MALLOC, &failing), SQLITE_OK);
        ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
    }
};

// The registration runs during static initialization, ahead of the tests. GoogleTest takes
// ownership of the object and calls its SetUp before the first fixture opens a connection.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new FailingAllocator);

const char kOld[] = "6F6C6420636F6E74656E74";  // "old content"

class NoMemoryTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The parameter picks the kind of failure. The allowance is still -1 here, so the
        // preparation and the connecting run with working allocations.
        g_persistent = GetParam();
        raw.Exec("CREATE TABLE f(id INTEGER PRIMARY KEY, content)");
        raw.Exec("INSERT INTO f VALUES(1, 'old content')");
        WriteBytes(dir / L"in.bin", std::string(1024 * 1024 + 5, 'n')  /* two pieces */);
        fs::create_directory(dir / L"out");
        WriteBytes(dir / L"out" / L"keep.bin", "keep");
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"nomem.db"), false));
    }
    // Lifts the failures even when a test ends early, so that closing the connections and the next
    // test's setup are not hit.
    void TearDown() override { g_allowed = -1; }

    // Runs |member| with the n-th allocation failing, for n = 0, 1, ...
    // until a run meets no failure; |check| judges each run's outcome
    // (with allocations working again). Returns the runs that failed.
    int EachAllocationFails(const std::function<bool()>& member, const std::function<void(bool)>& check)
    {
        int failedRuns = 0;
        for (long long n = 0; n < 5000; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (GetParam() ? " and after" : ""));
            g_failed = 0;
            g_allowed = n;
            // Disarming comes right after the call, before anything is asserted, because raw uses
            // the same process-wide allocator and would otherwise fail in the checks.
            bool ok = false;
            EXPECT_NO_THROW(ok = member());
            g_allowed = -1;
            const bool met = g_failed > 0;
            // A run may meet a failed allocation and still succeed, since SQLite can do without
            // some of them. The reverse is not accepted: false needs a failed allocation behind it
            // and must carry the code for no memory.
            if (!ok) {
                EXPECT_EQ(db.GetLastErrorCode(), TAVODB_NOMEM);
                EXPECT_TRUE(met) << "a failure without a failed allocation";
            }
            check(ok);
            // SQLite refuses BEGIN inside an open transaction, so this pair detects one left
            // behind by the member.
            EXPECT_EQ(db.BeginTransaction(), 0) << "no transaction is left open";
            EXPECT_EQ(db.RollbackTransaction(), 0);
            // Stops at the first bad run; otherwise the same fault could be reported for thousands
            // of values of n.
            if (::testing::Test::HasFailure())
                return failedRuns;
            // No failure met means the member made at most n allocations, so larger values of n
            // would only repeat this run. It has to have succeeded.
            if (!met) {
                EXPECT_TRUE(ok);
                return failedRuns;
            }
            failedRuns += ok ? 0 : 1;
        }
        ADD_FAILURE() << "the member never ran without a failed allocation";
        return failedRuns;
    }
    std::string Stored() { return raw.Scalar("SELECT typeof(content) || ':' || hex(content) FROM f WHERE id = 1"); }

    TempDir dir;
    RawDb raw{dir / L"nomem.db"};
    CTAVODBOperation db;
};

TEST_P(NoMemoryTest, GetBlobSize)
{
    unsigned int size = 0;
    const int failed = EachAllocationFails([&] { return db.GetBlobSize(L"f", L"content", 1, size); },
                                           [&](bool ok) {
                                               if (ok) {
                                                   EXPECT_EQ(size, 11u);
                                               }
                                               size = 0;
                                           });
    EXPECT_GT(failed, 0);
}

TEST_P(NoMemoryTest, ReadBlobRange)
{
    std::string into(3, '\0');
    const int failed = EachAllocationFails([&] { return db.ReadBlobRange(L"f", L"content", 1, 4, into.data(), 3); },
                                           [&](bool ok) {
                                               // Bytes 4 to 6 of the old content are con. A failed
                                               // run must leave the buffer at its zeros, which are
                                               // put back before the next run.
                                               EXPECT_EQ(into, ok ? "con" : std::string(3, '\0'));
                                               into.assign(3, '\0');
                                           });
    EXPECT_GT(failed, 0);
}

TEST_P(NoMemoryTest, WriteBlobRange)
{
    const int failed = EachAllocationFails([&] { return db.WriteBlobRange(L"f", L"content", 1, 0, "OLD", 3); },
                                           [&](bool ok) {
                                               // Only the first three bytes change, 6F6C64 to
                                               // 4F4C44, and the cell stays a text. The update then
                                               // restores the start for the next run through the
                                               // other connection, which also needs db to have let
                                               // go of its locks.
                                               EXPECT_EQ(Stored(), ok ? "text:4F4C4420636F6E74656E74"
                                                                      : std::string("text:") + kOld);
                                               raw.Exec("UPDATE f SET content = 'old content'");
                                           });
    EXPECT_GT(failed, 0);
}

TEST_P(NoMemoryTest, StoreFile)
{
    const std::wstring in = ToWide(dir / L"in.bin");
    const int failed = EachAllocationFails([&] { return db.StoreFile(in.c_str(), L"f", L"content", 1); },
                                           [&](bool ok) {
                                               // 1048581 is 1024 * 1024 + 5, the size of the input
                                               // file. Success turns the text into a blob; a
                                               // failure, even between the two pieces, must leave
                                               // the old text whole.
                                               if (ok) {
                                                   EXPECT_EQ(raw.Scalar("SELECT typeof(content) || ':' || "
                                                                        "length(content) FROM f"),
                                                             "blob:1048581");
                                               } else {
                                                   EXPECT_EQ(Stored(), std::string("text:") + kOld);
                                               }
                                               raw.Exec("UPDATE f SET content = 'old content'");
                                           });
    EXPECT_GT(failed, 0);
    EXPECT_EQ(raw.Scalar("PRAGMA integrity_check"), "ok");
}

TEST_P(NoMemoryTest, ExtractFile)
{
    // The size is two times 1048576 plus 2848, so the content does not end on a megabyte boundary.
    // The target already exists, so each failed run can show that its old content was kept.
    raw.Exec("UPDATE f SET content = zeroblob(2100000)");
    const std::wstring keep = ToWide(dir / L"out" / L"keep.bin");
    const int failed = EachAllocationFails([&] { return db.ExtractFile(keep.c_str(), L"f", L"content", 1); },
                                           [&](bool ok) {
                                               EXPECT_EQ(ReadBytes(dir / L"out" / L"keep.bin"),
                                                         ok ? std::string(2100000, '\0') : "keep");
                                               // The folder must hold the target alone after
                                               // success and failure alike, so a partly written
                                               // helper file would be noticed. The target is then
                                               // reset, since a successful run has replaced it.
                                               std::vector<fs::path> beside;
                                               for (const auto& e : fs::directory_iterator(dir / L"out"))
                                                   beside.push_back(e.path());
                                               EXPECT_EQ(beside.size(), 1u) << "nothing beside the target";
                                               WriteBytes(dir / L"out" / L"keep.bin", "keep");
                                           });
    EXPECT_GT(failed, 0);
}

// Bool() runs every test twice, with false and with true. The names replace the default numbering
// in the test names and have to be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(OneOrAll, NoMemoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& run) {
                             return run.param ? "FromThereOn" : "OnlyThatOne";
                         });

} // namespace
