// BackupTo never raises, also when memory runs out: each allocation it makes
// through operator new is made to fail in turn, and each time it returns
// false with 7 (TAVODB_NOMEM), leaving no file behind and an existing
// destination as it was; with none failing it copies.
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#ifndef _WIN32

namespace {

// The operator new of the whole process (the library's calls reach it too):
// while armed, the allocation numbered g_failAt from the arming fails.
std::atomic<bool> g_armed{false};
std::atomic<long> g_countdown{0};
std::atomic<bool> g_failed{false};

void* Allocate(std::size_t size)
{
    if (g_armed && g_countdown-- == 0) {
        g_armed = false;
        g_failed = true;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

// Arms the failure of the |index|th allocation from now (0: the next one).
void FailAllocation(long index)
{
    g_failed = false;
    g_countdown = index;
    g_armed = true;
}

// Disarms; true when an allocation was failed since the arming.
bool Disarm()
{
    g_armed = false;
    return g_failed;
}

} // namespace

// Out of line, so that a tool that replaces them in turn (valgrind) replaces
// each whole, never a new here and a delete inlined elsewhere.
#define TAVOTEST_OUT_OF_LINE __attribute__((noinline))

TAVOTEST_OUT_OF_LINE void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
TAVOTEST_OUT_OF_LINE void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
TAVOTEST_OUT_OF_LINE void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
TAVOTEST_OUT_OF_LINE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
TAVOTEST_OUT_OF_LINE void operator delete(void* p) noexcept
{
    std::free(p);
}
TAVOTEST_OUT_OF_LINE void operator delete[](void* p) noexcept
{
    std::free(p);
}
TAVOTEST_OUT_OF_LINE void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
TAVOTEST_OUT_OF_LINE void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

#endif

using namespace tavotest;

namespace {

#ifdef _WIN32
// The DLL holds its own operator new (the C++ runtime linked into it, or the
// MSVC runtime's own): a replacement in the test program never reaches the
// library's allocations there.
TEST(BackupOutOfMemory, EachFailedAllocationGivesFalseWith7)
{
    GTEST_SKIP() << "a replaced operator new does not reach the DLL's allocations";
}
#else
// True when this program's operator new is the one that runs: a tool such
// as valgrind puts its own in its place.
bool OwnAllocatorRuns()
{
    FailAllocation(0);
    bool failed = false;
    try {
        ::operator delete(::operator new(16));
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    Disarm();
    return failed;
}

TEST(BackupOutOfMemory, EachFailedAllocationGivesFalseWith7)
{
    if (!OwnAllocatorRuns())
        GTEST_SKIP() << "operator new is replaced by the tool that runs this test";
    TempDir dir;
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"source \u00E9.db"), true));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES('the source')"));
    RawDb(dir / L"old.db").Exec("CREATE TABLE earlier(x); INSERT INTO earlier VALUES('as it was')");
    const std::string oldBytes = ReadBytes(dir / L"old.db");

    struct Case
    {
        const char* name;
        std::wstring path;
        int code;  // with no allocation failing
    };
    const Case cases[] = {
        {"a new file", ToWide(dir / L"new \u4E2D.db"), 0},
        {"an existing database", ToWide(dir / L"old.db"), 0},
        {"a missing folder", ToWide(dir / L"nowhere" / ToPath(L"a.db")), 14},
        {"its own file", ToWide(dir / L"source \u00E9.db"), 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long index = 0;
        for (;; ++index) {
            SCOPED_TRACE(index);
            fs::remove(dir / L"new \u4E2D.db");
            WriteBytes(dir / L"old.db", oldBytes);
            FailAllocation(index);
            bool ok = true;
            bool raised = false;
            try {
                ok = db.BackupTo(c.path);
            } catch (...) {
                raised = true;
            }
            const bool failed = Disarm();
            EXPECT_FALSE(raised);
            if (!failed) {
                EXPECT_EQ(ok, c.code == 0);
                EXPECT_EQ(db.GetLastErrorCode(), c.code);
                break;
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(db.GetLastErrorCode(), 7);
            EXPECT_EQ(db.GetLastErrorMessage(), L"out of memory");
            EXPECT_FALSE(fs::exists(dir / L"new \u4E2D.db"));
            EXPECT_FALSE(fs::exists(dir / L"new \u4E2D.db-journal"));
            EXPECT_EQ(ReadBytes(dir / L"old.db"), oldBytes);
        }
        std::printf("%s: %ld allocations made to fail\n", c.name, index);
        EXPECT_GT(index, 0);
    }
    EXPECT_FALSE(fs::exists(dir / L"new \u4E2D.db"));
    ASSERT_TRUE(db.BackupTo(ToWide(dir / L"new \u4E2D.db")));
    EXPECT_EQ(RawDb(dir / L"new \u4E2D.db").Scalar("SELECT x FROM t"), "the source");
    EXPECT_TRUE(ReadLogEntries().empty());

    // A bare object whose connection object cannot be had: a plain false.
    CTAVODBOperation bare;
    const std::wstring path = ToWide(dir / L"bare.db");
    bool ok = true;
    FailAllocation(0);
    try {
        ok = bare.BackupTo(path);
    } catch (...) {
        ADD_FAILURE() << "raised";
    }
    EXPECT_TRUE(Disarm());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fs::exists(dir / L"bare.db"));
}
#endif

} // namespace
