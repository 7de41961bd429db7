#include "core/ProcessLocks.h"

#include <new>

namespace tavodb {

namespace {

// A mutex in static storage, made on first use and never destroyed. Made in
// place, so that taking a lock never allocates: Interrupt and the members
// that never raise take these when memory has run out.
std::mutex& MakeOnce(unsigned char* storage)
{
    return *new (storage) std::mutex;
}

} // namespace

std::mutex& ConnectLock()
{
    alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
    static std::mutex& lock = MakeOnce(storage);
    return lock;
}

std::mutex& HandleLock()
{
    alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
    static std::mutex& lock = MakeOnce(storage);
    return lock;
}

} // namespace tavodb
