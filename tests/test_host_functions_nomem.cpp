// The host-code members and the calls SQL makes to the host's code while
// SQLite's allocator fails: each gives false or code 7 and leaves what was
// registered before, never a crash, a leak (the sanitizer build checks) or
// a wrong result. The failing allocator is SQLite's, for the whole process:
// it is installed once, before any connection opens, in this program alone.
#include "TestSupport.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavotest;

namespace {

using Cells = std::vector<TAVO::Cell>;
using TAVO::FunctionUse;
using TAVO::Result;

// SQLite's own allocator, wrapped: once armed with n, the allocations after
// the first n fail until disarmed.
sqlite3_mem_methods g_real;
std::atomic<long> g_allowed{-1};  // -1: not armed

// Takes one allocation from the budget. Armed with 2, the first two calls see 2 and 1 and return
// false; the third sees 0 and returns true. The count then stays at 0, so later allocations fail
// too. At -1 the loop is skipped and the answer is false.
bool ShouldFail()
{
    long allowed = g_allowed.load();
    // A lost exchange reloads |allowed|, so the test runs again on the fresh count. A won one
    // leaves the value from before the decrement: taking the last unit ends with 1, not 0, and
    // that allocation still succeeds.
    while (allowed > 0 && !g_allowed.compare_exchange_weak(allowed, allowed - 1)) {
    }
    return allowed == 0;
}
void* Malloc(int size) { return ShouldFail() ? nullptr : g_real.xMalloc(size); }
// A refused resize leaves the old block untouched and still owned by the caller, as SQLite expects
// of a null result.
void* Realloc(void* p, int size) { return ShouldFail() ? nullptr : g_real.xRealloc(p, size); }
// Never refused, even while armed: SQLite must be able to release what it holds while it unwinds
// from a failure.
void Free(void* p) { g_real.xFree(p); }
int Size(void* p) { return g_real.xSize(p); }
int Roundup(int size) { return g_real.xRoundup(size); }
// The argument is the wrapper's own pAppData, which is null, so the real allocator's is passed on
// instead.
int Init(void*) { return g_real.xInit(g_real.pAppData); }
void Shutdown(void*) { g_real.xShutdown(g_real.pAppData); }

void InstallFailingAllocator()
{
    static const bool installed = [] {
        // SQLite takes these settings only while shut down. The real methods must be fetched
        // before the wrapper is set: fetched afterwards, g_real would hold the wrapper, which
        // would then call itself without end.
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_real);
        static sqlite3_mem_methods failing = {&Malloc, &Free, &Realloc, &Size, &Roundup, &Init, &Shutdown, nullptr};
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &failing) == SQLITE_OK && sqlite3_initialize() == SQLITE_OK;
    }();
    ASSERT_TRUE(installed);
}

// Allocations fail after the first |allowed| while it lives.
class Failing
{
public:
    explicit Failing(long allowed) { g_allowed = allowed; }
    // Disarms on leaving the scope, by exception too, so the checks that follow a block have
    // memory again.
    ~Failing() { g_allowed = -1; }
    Failing(const Failing&) = delete;
    Failing& operator=(const Failing&) = delete;
};

// Counter objects alive now; one that SQLite's failure path forgot to destroy would keep this
// above 0.
std::atomic<int> g_live{0};
class Counter final : public TAVO::Aggregate
{
public:
    Counter() { ++g_live; }
    ~Counter() override { --g_live; }
    void Step(const Cells& args) override { m_sum += args[0].integer; }
    Result Final() override { return Result(m_sum); }

private:
    long long m_sum = 0;
};

// Enough attempts for every allocation of a member to fail in turn.
constexpr long kAttempts = 300;

class HostNoMemTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InstallFailingAllocator(); }
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"nomem.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE IF NOT EXISTS t(x); DELETE FROM t; "
                                  L"INSERT INTO t VALUES(1), (2), (3)"));
        g_live = 0;
    }
    // Runs while |db| is still open, so the aggregates must have gone with their statements, not
    // with the connection.
    void TearDown() override { EXPECT_EQ(g_live, 0); }

    // The value of |sql| as text; empty when it fails (with |code| set).
    std::wstring Value(const std::wstring& sql, int* code = nullptr)
    {
        std::wstring value;
        bool ok = false;
        try {
            ok = db.ForEachTypedRow(sql, {}, [&value](const Cells& cells) {
                // A text cell is taken by its size, so an embedded NUL would not cut it short;
                // other types are measured to their terminator. Each row overwrites the last, so
                // the final row's first cell is what remains.
                value = cells[0].text != nullptr ? std::wstring(cells[0].text, cells[0].type == TAVO::ValueType::Text ? cells[0].size : std::char_traits<wchar_t>::length(cells[0].text)) : L"NULL";
                return true;
            });
        } catch (const CTAVODBException&) {
        }
        if (code != nullptr)
            *code = ok ? 0 : db.GetLastErrorCode();
        return ok ? value : std::wstring();
    }

    // Declared before |db| and so destroyed after it: the connection closes before its directory
    // goes.
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(HostNoMemTest, CreateFunctionGivesFalseWith7AndKeepsTheOldOne)
{
    ASSERT_TRUE(db.CreateFunction(L"f", 1, false, FunctionUse::Direct, [](const Cells&) { return Result(1); }));
    int failures = 0;
    // Lets one more allocation through per round, so the failure moves step by step along the call
    // until one registration succeeds. The value of f tells which function is in place: 1 the old,
    // 2 the new.
    for (long n = 0; n < kAttempts; ++n) {
        bool ok = false;
        int code = -1;
        {
            const Failing failing(n);
            ok = db.CreateFunction(L"f", 1, false, FunctionUse::Direct, [](const Cells&) { return Result(2); });
            // Read before Value runs, since its statement sets the last error anew.
            code = db.GetLastErrorCode();
        }
        if (ok) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(Value(L"SELECT f(0)"), L"2");
            break;
        }
        ++failures;
        EXPECT_EQ(code, 7) << n;
        EXPECT_EQ(Value(L"SELECT f(0)"), L"1") << n;
    }
    EXPECT_GT(failures, 0);
}

TEST_F(HostNoMemTest, CreateAggregateAndCreateCollationGiveFalseWith7)
{
    for (long n = 0; n < kAttempts; ++n) {
        bool ok = false;
        int code = -1;
        {
            const Failing failing(n);
            ok = db.CreateAggregate(L"counter", 1, false, FunctionUse::Direct, [] { return std::make_unique<Counter>(); });
            code = db.GetLastErrorCode();
        }
        int selected = -1;
        const std::wstring value = Value(L"SELECT counter(x) FROM t", &selected);
        if (ok) {
            EXPECT_EQ(value, L"6");
            break;
        }
        EXPECT_EQ(code, 7) << n;
        EXPECT_EQ(selected, 1) << n;  // no such function
    }
    for (long n = 0; n < kAttempts; ++n) {
        bool ok = false;
        int code = -1;
        {
            const Failing failing(n);
            ok = db.CreateCollation(L"backwards", [](std::wstring_view a, std::wstring_view b) { return b.compare(a); });
            code = db.GetLastErrorCode();
        }
        int selected = -1;
        // The cast matters: a collation compares text, and bare integers would be sorted by number
        // without calling it.
        const std::wstring value = Value(L"SELECT group_concat(x) FROM (SELECT x FROM t ORDER BY CAST(x AS TEXT) COLLATE backwards)", &selected);
        if (ok) {
            EXPECT_EQ(value, L"3,2,1");
            break;
        }
        EXPECT_EQ(code, 7) << n;
        EXPECT_EQ(selected, 1) << n;  // no such collation
    }
}

TEST_F(HostNoMemTest, CallsOfTheHostsCodeFailWith7OrGiveTheRightValue)
{
    ASSERT_TRUE(db.CreateFunction(L"echo", 2, false, FunctionUse::Direct, [](const Cells& args) {
        return Result(std::wstring(args[1].text, args[1].size) + args[0].text);
    }));
    ASSERT_TRUE(db.CreateAggregate(L"counter", 1, false, FunctionUse::Direct, [] { return std::make_unique<Counter>(); }));
    ASSERT_TRUE(db.CreateCollation(L"backwards", [](std::wstring_view a, std::wstring_view b) { return b.compare(a); }));
    // One statement reaches the function, the aggregate and the collation. For the first row echo
    // puts its second argument first, 'x1' before 1.5, and counter adds 1 + 2 + 3 = 6.
    const std::wstring sql = L"SELECT echo(1.5, 'x' || x) || (SELECT counter(x) FROM t) || (SELECT group_concat(v) FROM "
                             L"(SELECT 'a' AS v UNION SELECT 'b' ORDER BY 1 COLLATE backwards)) FROM t ORDER BY x LIMIT 1";
    const std::wstring expected = Value(sql);
    ASSERT_FALSE(expected.empty());
    int failures = 0;
    for (long n = 0; n < kAttempts; ++n) {
        int code = -1;
        std::wstring value;
        {
            const Failing failing(n);
            value = Value(sql, &code);
        }
        if (code == 0) {
            EXPECT_EQ(value, expected) << n;
            // A success before any failure does not end the sweep; the next budget is tried.
            if (failures > 0)
                break;
            continue;
        }
        ++failures;
        EXPECT_EQ(code, 7) << n;
        EXPECT_EQ(g_live, 0) << n;
    }
    EXPECT_GT(failures, 0);
}

TEST_F(HostNoMemTest, AConnectThatCannotReplayTheRegistryFailsAndTheNextOneHasItAll)
{
    // With the connection closed, the function, limit and handler set next have to be applied by
    // the ConnectDB calls in the loop.
    db.DisconnectDB();
    ASSERT_TRUE(db.CreateFunction(L"f", 0, false, FunctionUse::Direct, [](const Cells&) { return Result(5); }));
    db.SetLimit(TAVO::Limit::Length, 5000);
    db.SetProgressHandler(100, [] { return true; });
    for (long n = 0; n < kAttempts; ++n) {
        bool connected = false;
        {
            const Failing failing(n);
            try {
                connected = db.ConnectDB(DbPath(dir.path(), L"nomem.db"), false);
            } catch (const CTAVODBException& failure) {
                EXPECT_EQ(const_cast<CTAVODBException&>(failure).GetID(), TAVODB_OK);
                EXPECT_EQ(db.GetLastErrorCode(), 7) << n;
            }
        }
        if (connected) {
            EXPECT_EQ(Value(L"SELECT f()"), L"5");
            // -1 changes nothing and gives the current limit, so 5000 shows that it was replayed.
            EXPECT_EQ(db.SetLimit(TAVO::Limit::Length, -1), 5000);
            break;
        }
    }
}

TEST_F(HostNoMemTest, SetProgressHandlerAndSetLimitNeedNoneOfSqlitesMemory)
{
    const int original = db.SetLimit(TAVO::Limit::Column, -1);
    int before = -1;
    int read = -1;
    int code = -1;
    {
        // With a budget of 0 the very first allocation would fail, so success here means that none
        // was needed.
        const Failing failing(0);
        db.SetProgressHandler(1000, [] { return false; });
        code = db.GetLastErrorCode();
        before = db.SetLimit(TAVO::Limit::Column, 50);
        read = db.SetLimit(TAVO::Limit::Column, -1);
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(before, original);
    EXPECT_EQ(read, 50);
    int selected = -1;
    // The handler returns false, which stops this long count with code 9: it was really installed
    // while memory was refused.
    Value(L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 1000000) SELECT count(*) FROM c",
          &selected);
    EXPECT_EQ(selected, 9);
    db.SetProgressHandler(0, nullptr);
}

} // namespace
