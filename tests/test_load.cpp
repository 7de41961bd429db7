// Ten thousand connect / disconnect cycles and a hundred thousand statements
// leave the process's resident memory and its open file handles where they
// were after a warm-up: nothing the library keeps grows with use.
//
// Each load runs a tenth of its work as warm-up, measures, runs the rest and
// measures again. Under AddressSanitizer (which keeps freed memory in
// quarantine) and under Valgrind resident memory says nothing about leaks,
// so only the handles are compared there; those tools find leaks themselves.
#include "TestSupport.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Version 2: GetProcessMemoryInfo is kernel32's K32GetProcessMemoryInfo.
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif
#include <psapi.h>
#else
#include <fstream>
#include <sstream>
#endif

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <vector>

using namespace tavotest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// scripts/test.sh sets this when it runs the suite under Valgrind, which is
// some fifty times slower: the loads are cut to a tenth there.
bool UnderValgrind()
{
    return std::getenv("TAVODB_UNDER_VALGRIND") != nullptr;
}

int Scaled(int count)
{
    return UnderValgrind() ? count / 10 : count;
}

constexpr int kCycles = 10000;
constexpr int kStatements = 100000;
constexpr long long kResidentTolerance = 2 * 1024 * 1024;

struct Usage
{
    long long resident = 0;  // bytes
    long long handles = 0;   // open file descriptors; on Windows all handles
};

Usage Measure()
{
    Usage usage;
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    usage.resident = static_cast<long long>(counters.WorkingSetSize);
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) {
        usage.handles = static_cast<long long>(handles);
    } else {
        // Wine answers 0: count the handle values that name an open handle.
        for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
            DWORD flags = 0;
            if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
                ++usage.handles;
        }
    }
    EXPECT_GT(usage.handles, 0);
#else
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            std::istringstream fields(line.substr(6));
            long long kilobytes = 0;
            fields >> kilobytes;
            usage.resident = kilobytes * 1024;
        }
    }
    EXPECT_GT(usage.resident, 0) << "no VmRSS in /proc/self/status";
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++usage.handles;
    }
#endif
    return usage;
}

void ExpectFlat(const Usage& warm, const Usage& end, const char* what)
{
    std::cout << what << ": resident " << warm.resident / 1024 << " -> " << end.resident / 1024 << " KiB, handles "
              << warm.handles << " -> " << end.handles << std::endl;
    EXPECT_EQ(end.handles, warm.handles) << what;
    if (kAddressSanitizer || UnderValgrind()) {
        std::cout << "resident memory not compared under a memory checker" << std::endl;
        return;
    }
    EXPECT_LT(end.resident - warm.resident, kResidentTolerance) << what;
}

class LoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CTAVODBOperation setup;
        ASSERT_TRUE(setup.ConnectDB(Path(), true));
        ASSERT_TRUE(setup.ExecuteSQL(L"PRAGMA synchronous=OFF;"
                                     L"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                                     L"CREATE TABLE b(id INTEGER PRIMARY KEY, data BLOB);"
                                     L"INSERT INTO t(v) VALUES('one'), ('two \u00E9\u4E2D'), ('three')"));
    }

    std::wstring Path() const { return DbPath(dir.path(), L"load.db"); }

    TempDir dir;
};

TEST_F(LoadTest, ConnectDisconnectCyclesHoldMemoryAndHandlesFlat)
{
    const int cycles = Scaled(kCycles);
    CTAVODBOperation db;
    auto cycle = [&](int i) {
        // Every hundredth cycle with a new object, dropped while connected.
        std::unique_ptr<CTAVODBOperation> fresh;
        if (i % 100 == 0)
            fresh = std::make_unique<CTAVODBOperation>();
        CTAVODBOperation& target = fresh ? *fresh : db;
        ASSERT_TRUE(target.ConnectDB(Path(), false));
        ASSERT_TRUE(target.ReadFromTable(L"SELECT count(*) FROM t"));
        std::vector<std::vector<wchar_t*>>& table = target.GetTableValues();
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(Texts(table[0]), std::vector<std::wstring>{L"3"});
        ReleaseCells(table);
        if (i % 10 == 0) {
            EXPECT_FALSE(target.ExecuteSQL(L"SELEC " + std::to_wstring(i)));
        }
        if (!fresh)
            target.DisconnectDB();
    };

    int i = 0;
    for (; i < cycles / 10; ++i) {
        cycle(i);
        if (HasFatalFailure())
            return;
    }
    const Usage warm = Measure();
    for (; i < cycles; ++i) {
        cycle(i);
        if (HasFatalFailure())
            return;
    }
    ExpectFlat(warm, Measure(), "connect cycles");
}

TEST_F(LoadTest, StatementsHoldMemoryAndHandlesFlat)
{
    const int statements = Scaled(kStatements);
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA synchronous=OFF"));
    const std::wstring recent = L"SELECT id, v FROM t ORDER BY id DESC LIMIT 5";
    const unsigned char bytes[64] = {1, 0, 2, 0, 3};

    // Twenty kinds of statement, each run every twentieth time; the tables
    // keep about fifty rows, so SQLite's own cache stays the same size. Three
    // runs of twenty in four make one transaction each, the fourth commits
    // statement by statement.
    auto statement = [&](int i) {
        const std::wstring n = std::to_wstring(i);
        const bool inTransaction = (i / 20) % 4 != 3;
        if (inTransaction && i % 20 == 0) {
            EXPECT_EQ(db.BeginTransaction(), 0);
        }
        switch (i % 20) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t(v) VALUES('value " + n + L" \u00E9\u4E2D\U0001F600')"));
            break;
        case 5:
        case 6:
            EXPECT_GT(db.SaveDataToDBEx(L"INSERT INTO t(v) VALUES('id " + n + L"')"), 0L);
            break;
        case 7:
            EXPECT_TRUE(db.ExecuteSQL(L"DELETE FROM t WHERE id <= (SELECT max(id) FROM t) - 50"));
            break;
        case 8:
            EXPECT_TRUE(db.ExecuteSQL(L"UPDATE t SET v = v || '+' WHERE id = (SELECT max(id) FROM t)"));
            break;
        case 9:
            EXPECT_TRUE(db.ReadFromTable(recent));
            ReleaseCells(db.GetTableValues());
            break;
        case 10:
            EXPECT_TRUE(db.ReadListFromTable(recent));
            ReleaseCells(db.GetListTableValues());
            break;
        case 11:
            EXPECT_TRUE(db.ReadMapFromTable(recent));
            ReleaseCells(db.GetMapTableValues());
            break;
        case 12:
            EXPECT_FALSE(db.ExecuteSQL(L"SELEC " + n));
            break;
        case 13:
            EXPECT_FALSE(db.ReadFromTable(L"SELECT * FROM missing_" + n));
            break;
        case 14:
            try {
                db.ReadListFromTable(L"SELECT zeroblob(1000000001)");
                ADD_FAILURE() << "not raised";
            } catch (CTAVODBException& e) {
                EXPECT_EQ(e.GetID(), TAVODB_TOOBIG);
            }
            break;
        case 15:
            EXPECT_TRUE(db.SaveBlobSQL(L"INSERT INTO b(data) VALUES(?)", bytes, sizeof bytes));
            break;
        case 16:
            EXPECT_TRUE(db.ExecuteSQL(L"DELETE FROM b WHERE id <= (SELECT max(id) FROM b) - 20"));
            break;
        case 17: {
            unsigned char* data = nullptr;
            unsigned int size = 0;
            EXPECT_TRUE(db.ReadBlobSQL(L"SELECT data FROM b ORDER BY id DESC LIMIT 3", data, size));
            EXPECT_EQ(size, sizeof bytes);
            delete[] data;
            break;
        }
        case 18: {
            std::list<TAVO::_SResultRowWithBlob> records;
            EXPECT_TRUE(db.ReadBlobSQL(L"SELECT data, id FROM b ORDER BY id DESC LIMIT 3", records));
            ReleaseRecords(records);
            break;
        }
        default:
            EXPECT_TRUE(db.ExecuteSQL(L"SELECT count(*) FROM t"));
            break;
        }
        if (inTransaction && i % 20 == 19) {
            EXPECT_EQ(db.CommitTransaction(), 0);
        }
    };

    int i = 0;
    for (; i < statements / 10; ++i) {
        statement(i);
        if (HasFailure())
            return;
    }
    const Usage warm = Measure();
    for (; i < statements; ++i) {
        statement(i);
        if (HasFailure())
            return;
    }
    ExpectFlat(warm, Measure(), "statements");
}

} // namespace
