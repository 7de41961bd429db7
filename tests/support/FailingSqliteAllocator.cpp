/*
 * Makes chosen SQLite allocations return null by counting them down in one atomic that the arming
 * calls and the two wrapper functions share. The constructor shuts SQLite down, reads its current
 * methods and installs a copy with just xMalloc and xRealloc replaced, so frees and size queries
 * still reach the original. The destructor disarms first, then puts the original methods back
 * through the same shutdown, configure and initialize order.
 */
#include "FailingSqliteAllocator.h"

#include <sqlite3.h>

#include <atomic>

namespace tavotest {

namespace {

sqlite3_mem_methods g_original;
// -1: every allocation fails; 0: disarmed; otherwise the allocations left
// until the one that fails.
std::atomic<int> g_countdown{0};
std::atomic<bool> g_failed{false};

bool Fails()
{
    int left = g_countdown.load();
    for (;;) {
        if (left == 0)
            return false;
        if (left < 0) {
            g_failed = true;
            return true;
        }
        // After FailNth(2) the first allocation takes the count from 2 to 1 and is served; the
        // second takes it from 1 to 0 and fails, which also disarms. A lost exchange reloads left
        // and tries again.
        if (g_countdown.compare_exchange_weak(left, left - 1)) {
            if (left != 1)
                return false;
            g_failed = true;
            return true;
        }
    }
}

void* Malloc(int size)
{
    return Fails() ? nullptr : g_original.xMalloc(size);
}

void* Realloc(void* block, int size)
{
    return Fails() ? nullptr : g_original.xRealloc(block, size);
}

} // namespace

FailingSqliteAllocator::FailingSqliteAllocator()
{
    if (sqlite3_shutdown() != SQLITE_OK || sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_original) != SQLITE_OK)
        return;
    sqlite3_mem_methods wrapper = g_original;
    wrapper.xMalloc = &Malloc;
    wrapper.xRealloc = &Realloc;
    m_bInstalled = sqlite3_config(SQLITE_CONFIG_MALLOC, &wrapper) == SQLITE_OK;
    sqlite3_initialize();
}

FailingSqliteAllocator::~FailingSqliteAllocator()
{
    Disarm();
    if (!m_bInstalled)
        return;
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_MALLOC, &g_original);
    sqlite3_initialize();
}

void FailingSqliteAllocator::FailNth(int n)
{
    g_failed = false;
    g_countdown = n;
}

void FailingSqliteAllocator::FailAll()
{
    g_failed = false;
    g_countdown = -1;
}

void FailingSqliteAllocator::Disarm()
{
    g_countdown = 0;
}

bool FailingSqliteAllocator::Failed()
{
    return g_failed;
}

} // namespace tavotest
