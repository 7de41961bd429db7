// SQLite's allocator made to fail for real: for the life of the object the
// process's SQLite allocates through a wrapper of its own allocator that,
// while armed, fails the Nth allocation from then on, or every one.
//
// SQLite takes a new allocator only while it is shut down, so the object is
// made and destroyed while no connection of the process is open. It reaches
// the library's SQLite because both use one copy: the system's shared
// libsqlite3 on Linux, sqlite3.dll on Windows. Allocations that SQLite
// serves from a connection's lookaside memory never reach the allocator.
#ifndef TAVODB_TESTS_FAILINGSQLITEALLOCATOR_H
#define TAVODB_TESTS_FAILINGSQLITEALLOCATOR_H

namespace tavotest {

class FailingSqliteAllocator
{
public:
    FailingSqliteAllocator();
    ~FailingSqliteAllocator();
    FailingSqliteAllocator(const FailingSqliteAllocator&) = delete;
    FailingSqliteAllocator& operator=(const FailingSqliteAllocator&) = delete;

    // True when SQLite took the wrapper (it was shut down cleanly).
    bool Installed() const { return m_bInstalled; }
    // The |n|th allocation from now (1 for the next) fails.
    static void FailNth(int n);
    // Every allocation fails until Disarm.
    static void FailAll();
    static void Disarm();
    // True when an allocation failed since the last FailNth or FailAll.
    static bool Failed();

private:
    bool m_bInstalled = false;
};

} // namespace tavotest

#endif // TAVODB_TESTS_FAILINGSQLITEALLOCATOR_H
