// Calls of a host function allocate nothing per call or argument once the
// buffers are warm: every operator new of the process is counted (on Linux,
// where the library's news are the program's; a Windows DLL has its own).
// Built only where the program's own new and delete can stand: not under
// Valgrind, which replaces new but not a program's delete.
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace tavotest;

// Every operator new of the process, counted: on Linux the library's too (a
// DLL on Windows has its own, so the count is taken here only). Every form
// is replaced, so that each allocation meets its own kind of release under
// the sanitizers and Valgrind too.
static std::atomic<long> g_news{0};
static void* CountedNew(std::size_t size) noexcept
{
    ++g_news;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size)
{
    if (void* p = CountedNew(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedNew(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedNew(size);
}
// GCC sees std::free meet the standard new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Cells = std::vector<TAVO::Cell>;
using TAVO::FunctionUse;
using TAVO::Result;

class HostAllocTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"alloc.db"), true)); }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(HostAllocTest, CallsAllocateNothingPerCallOrArgumentOnceWarm)
{
    ASSERT_TRUE(db.CreateFunction(L"f", -1, false, FunctionUse::Direct, [](const Cells& args) {
        return args.size() > 1 ? Result(L"ab") : Result(args[0].integer);
    }));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE many(i, s); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                              L"FROM c LIMIT 5000) INSERT INTO many SELECT x, 'text ' || x || char(0x20AC) FROM c"));
    // Per query, not per row: the same count for 10 rows and for 5,000.
    const auto news = [this](const wchar_t* sql) {
        const long before = g_news;
        EXPECT_TRUE(db.ForEachTypedRow(sql, {}, [](const Cells&) { return true; }));
        return g_news - before;
    };
    for (const std::wstring column : {L"sum(f(i))", L"sum(length(f(i, s, 1.5, x'00')))"}) {
        SCOPED_TRACE(Utf8(column));
        news((L"SELECT " + column + L" FROM many").c_str());  // warm: buffers and kept statements
        const long few = news((L"SELECT " + column + L" FROM many WHERE i <= 10").c_str());
        news((L"SELECT " + column + L" FROM many").c_str());
        const long all = news((L"SELECT " + column + L" FROM many").c_str());
        EXPECT_LE(all, few) << "10 rows: " << few << ", 5,000 rows: " << all;
    }
}

} // namespace
