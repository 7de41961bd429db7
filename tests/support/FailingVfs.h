// A VFS of the tests' own that wraps SQLite's default VFS and answers I/O
// calls with SQLITE_IOERR (SQLITE_FULL for a full disk) while asked to. Real
// files, real SQLite: only the chosen calls are turned into failures.
#ifndef TAVODB_TESTS_FAILINGVFS_H
#define TAVODB_TESTS_FAILINGVFS_H

#include "ShimVfs.h"

#include <atomic>

namespace tavotest {

// Registered as SQLite's default VFS for the object's life; the previous
// default is restored on destruction. Only database files opened while it is
// registered go through it. One object at a time.
class FailingVfs : public ShimVfs
{
public:
    FailingVfs();
    ~FailingVfs() override;

    // While on, xWrite, xTruncate and xSync of every file opened through the
    // shim return SQLITE_IOERR without touching the file.
    void FailWrites(bool on);
    // While on, xRead returns SQLITE_IOERR.
    void FailReads(bool on);
    // A disk that fills up: once |bytes| more have been written through the
    // shim, every xWrite returns SQLITE_FULL (what SQLite's own file layer
    // returns when the system reports no space). A negative count: no limit.
    void FillDiskAfter(long long bytes);
    // How many calls have been failed since construction.
    int Failures() const;
    // How many files have been opened through the shim since construction.
    int Opens() const;

private:
    int Fail();
    int Read(const File& file, void* data, int amount, sqlite3_int64 offset) override;
    int Write(const File& file, const void* data, int amount, sqlite3_int64 offset) override;
    int Truncate(const File& file, sqlite3_int64 size) override;
    int Sync(const File& file, int flags) override;
    void Opened(int openFlags) override;

    std::atomic<bool> failWrites_{false};
    std::atomic<bool> failReads_{false};
    std::atomic<int> failures_{0};
    std::atomic<int> opens_{0};
    std::atomic<long long> room_{-1};  // bytes that may still be written; -1: no limit
};

} // namespace tavotest

#endif // TAVODB_TESTS_FAILINGVFS_H
