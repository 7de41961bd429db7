// A replacement of the global operator new for the test program that links
// FailingNew.cpp: while armed, exactly the Nth allocation from then on fails
// (std::bad_alloc, or null for the nothrow forms), so that a sweep over N
// makes every allocation of a call fail in turn.
//
// On Linux the library's allocations come to this replacement: the process
// has one operator new, and a program's own definition wins over the C++
// runtime's. On Windows the library DLL carries its own C++ runtime (linked
// in, or the MSVC runtime's per-module operator new), so a replacement in the
// test program never sees what the library allocates: such tests run only
// where TAVOTEST_NEW_REACHES_LIBRARY is 1.
#ifndef TAVODB_TESTS_FAILINGNEW_H
#define TAVODB_TESTS_FAILINGNEW_H

#include <cstddef>

#if defined(_WIN32)
#  define TAVOTEST_NEW_REACHES_LIBRARY 0
#else
#  define TAVOTEST_NEW_REACHES_LIBRARY 1
#endif

namespace tavotest {

class FailingNew
{
public:
    // From now on, the |n|th allocation (1 for the next one) fails; the
    // others are served.
    static void FailNth(std::size_t n);
    // Serves every allocation again.
    static void Disarm();
    // True when the allocation armed to fail was asked for (and failed).
    static bool Failed();
};

// Calls |call| again and again, the Nth allocation of the call failing for
// N = 1, 2, ..., until a call asks for fewer than N allocations; |check|
// runs after each call, disarmed, with whether an allocation failed in it.
// Returns the number of calls in which one failed.
template <typename Call, typename Check>
std::size_t SweepAllocations(Call&& call, Check&& check, std::size_t limit = 100000)
{
    std::size_t failed = 0;
    for (std::size_t n = 1; n <= limit; ++n) {
        FailingNew::FailNth(n);
        call();
        const bool hit = FailingNew::Failed();
        FailingNew::Disarm();
        check(hit);
        if (!hit)
            break;
        ++failed;
    }
    return failed;
}

} // namespace tavotest

#endif // TAVODB_TESTS_FAILINGNEW_H
