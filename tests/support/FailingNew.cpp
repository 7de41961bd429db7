#include "FailingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// 0: disarmed; otherwise the allocations left until the one that fails.
std::atomic<std::size_t> g_countdown{0};
std::atomic<bool> g_failed{false};

} // namespace

namespace tavotest {

void FailingNew::FailNth(std::size_t n)
{
    g_failed = false;
    g_countdown = n;
}

void FailingNew::Disarm()
{
    g_countdown = 0;
}

bool FailingNew::Failed()
{
    return g_failed;
}

} // namespace tavotest

#if TAVOTEST_NEW_REACHES_LIBRARY
// The replaceable forms that the library and the standard library use. Not
// on Windows, where they would not reach the library anyway (the tests that
// need them skip there) and where the MSVC-ABI build's runtime stand-in
// defines operator new beside other things in one object, so a replacement
// would collide with it at link time.
namespace {

void* Allocate(std::size_t size) noexcept
{
    std::size_t left = g_countdown.load();
    while (left != 0) {
        if (g_countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 1) {
                g_failed = true;
                return nullptr;
            }
            break;
        }
    }
    return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrThrow(std::size_t size)
{
    void* block = Allocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#endif
