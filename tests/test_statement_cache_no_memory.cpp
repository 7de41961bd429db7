// ForEachRow's kept statements when memory runs out: each allocation of a
// call made to fail in turn (through this program's own operator new), and
// then the same text once more, which must give its rows and its names,
// never a kept statement's empty, partial or foreign names.
//
// The replaced operator new reaches the library only where the library
// allocates through the program's: on Linux the shared library's calls bind
// to this program's definition. A Windows DLL is linked with its own C++
// runtime and allocates through that, out of this program's reach, so there
// the tests are skipped.
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

// GCC takes the free() in the replaced operator delete for a mismatch with
// the inlined operator new; here both are the malloc pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// The allocation to fail, counted from the moment it was armed; 0: none.
std::atomic<long> g_failAt{0};
std::atomic<long> g_counted{0};
std::atomic<bool> g_failed{false};

[[maybe_unused]] bool FailThisOne()
{
    if (g_failAt.load(std::memory_order_relaxed) == 0)
        return false;
    if (++g_counted != g_failAt.load(std::memory_order_relaxed))
        return false;
    g_failed = true;
    return true;
}

[[maybe_unused]] void* Allocate(std::size_t size)
{
    if (FailThisOne())
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

} // namespace

// Windows: not replaced at all (the DLL would not use them, and the MSVC
// ABI's runtime library, linked statically, defines them too).
#ifndef _WIN32
// Out of line, so that a tool that replaces the allocation functions by
// their symbols (valgrind) replaces all of them alike; there the failures
// cannot be made, and the tests say so and skip.
#if defined(__GNUC__)
#define TAVODB_TEST_NOINLINE __attribute__((noinline))
#else
#define TAVODB_TEST_NOINLINE
#endif

TAVODB_TEST_NOINLINE void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
TAVODB_TEST_NOINLINE void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
TAVODB_TEST_NOINLINE void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
TAVODB_TEST_NOINLINE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
TAVODB_TEST_NOINLINE void operator delete(void* p) noexcept { std::free(p); }
TAVODB_TEST_NOINLINE void operator delete[](void* p) noexcept { std::free(p); }
TAVODB_TEST_NOINLINE void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
TAVODB_TEST_NOINLINE void operator delete[](void* p, std::size_t) noexcept { ::operator delete[](p); }
TAVODB_TEST_NOINLINE void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
TAVODB_TEST_NOINLINE void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete[](p); }
#endif // _WIN32

using namespace tavotest;

namespace {

using Row = VisitedRow;
using Cells = std::vector<const wchar_t*>;
using Names = std::vector<std::wstring>;

// Fails the |n|th allocation from here on, until Disarm.
void Arm(long n)
{
    g_counted = 0;
    g_failed = false;
    g_failAt = n;
}

// Ends the failing; true when the armed allocation came and failed.
bool Disarm()
{
    g_failAt = 0;
    return g_failed.load();
}

class NoMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "the DLL allocates through its own C++ runtime, which this program's operator new cannot reach";
#endif
        RawDb setup(dir / L"m.db");
        setup.Exec("CREATE TABLE t(a INTEGER, b); INSERT INTO t VALUES(1, 'one'), (2, 'two')");
    }

    // What the object's visitor saw of |sql|, as the visitor's results.
    static bool Run(CTAVODBOperation& object, const std::wstring& sql, std::vector<Row>& rows, bool typed)
    {
        rows.clear();
        if (typed) {
            return object.ForEachTypedRow(sql, {}, [&rows](const std::vector<TAVO::Cell>& cells) {
                Row row;
                for (const TAVO::Cell& cell : cells)
                    row.push_back(cell.text != nullptr ? std::optional<std::wstring>(cell.text) : std::nullopt);
                rows.push_back(row);
                return true;
            });
        }
        return object.ForEachRow(sql, {}, [&rows](const Cells& cells) {
            rows.push_back(CopyCells(cells));
            return true;
        });
    }

    // Makes each allocation of |failing| (after |before| on the same object)
    // fail in turn, then checks that |sql| gives |rows| and |names|. Returns
    // how many allocations the failing call made.
    long SweepAllocations(const std::function<void(CTAVODBOperation&)>& before,
                          const std::function<void(CTAVODBOperation&)>& failing, const std::wstring& sql,
                          const std::vector<Row>& expectedRows, const Names& expectedNames, bool typed)
    {
        for (long n = 1;; ++n) {
            CTAVODBOperation object;
            EXPECT_TRUE(object.ConnectDB(DbPath(dir.path(), L"m.db"), false));
            before(object);
            Arm(n);
            try {
                failing(object);
            } catch (...) {
                // a bad_alloc, or the library's exception for code 7
            }
            if (!Disarm())
                return n - 1;  // the call ran whole, with no allocation left to fail (0: none failed at all)
            std::vector<Row> rows;
            EXPECT_TRUE(Run(object, sql, rows, typed)) << n << ": " << Utf8(object.GetLastErrorMessage());
            EXPECT_EQ(rows, expectedRows) << "allocation " << n;
            EXPECT_EQ(object.GetColumnNames(), expectedNames) << "allocation " << n;
            if (::testing::Test::HasFailure())
                return n;
        }
    }

    TempDir dir;
};

const std::vector<Row> kRows = {{L"1", L"one", L"2"}, {L"2", L"two", L"4"}};

TEST_F(NoMemoryTest, AFirstCallThatRunsOutOfMemoryKeepsNoWrongNames)
{
    const std::wstring sql = L"SELECT a, b, a * 2 AS twice FROM t ORDER BY a";
    const Names names = {L"a", L"b", L"twice"};
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "text");
        std::vector<Row> scratch;
        scratch.reserve(4);
        // Another statement ran first, so that its names are the ones shown.
        const auto before = [&scratch, typed](CTAVODBOperation& object) {
            EXPECT_TRUE(Run(object, L"SELECT b AS other FROM t", scratch, typed));
        };
        const auto failing = [&scratch, &sql, typed](CTAVODBOperation& object) { Run(object, sql, scratch, typed); };
        const long allocations = SweepAllocations(before, failing, sql, kRows, names, typed);
        if (allocations == 0)
            GTEST_SKIP() << "this program's operator new is not the one in use (valgrind replaces it)";
        EXPECT_GT(allocations, 3);
    }
}

TEST_F(NoMemoryTest, ADescribeAfterASchemaChangeThatRunsOutOfMemoryKeepsNoWrongNames)
{
    const std::wstring sql = L"SELECT *, a * 2 AS twice FROM t ORDER BY a";
    const std::vector<Row> rows = {{L"1", L"one", L"new", L"2"}, {L"2", L"two", L"new", L"4"}};
    const Names names = {L"a", L"b", L"c", L"twice"};
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "text");
        std::vector<Row> scratch;
        scratch.reserve(4);
        // The text kept with its first names, then the table changed under it.
        const auto before = [&scratch, &sql, typed](CTAVODBOperation& object) {
            EXPECT_TRUE(object.ExecuteSQL(L"DROP TABLE t; CREATE TABLE t(a INTEGER, b);"
                                          L" INSERT INTO t VALUES(1, 'one'), (2, 'two')"));
            EXPECT_TRUE(Run(object, sql, scratch, typed));
            EXPECT_TRUE(object.ExecuteSQL(L"ALTER TABLE t ADD COLUMN c DEFAULT 'new'"));
        };
        const auto failing = [&scratch, &sql, typed](CTAVODBOperation& object) { Run(object, sql, scratch, typed); };
        const long allocations = SweepAllocations(before, failing, sql, rows, names, typed);
        if (allocations == 0)
            GTEST_SKIP() << "this program's operator new is not the one in use (valgrind replaces it)";
        EXPECT_GT(allocations, 3);
    }
}

} // namespace
