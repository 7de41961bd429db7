/*
 * Each mutex is built on its first call, which C++ makes thread-safe.
 */
#include "core/ProcessLocks.h"

namespace tavodb {

std::mutex& ConnectLock()
{
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

std::mutex& HandleLock()
{
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

} // namespace tavodb
