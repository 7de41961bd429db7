// A VFS of the tests' own that wraps SQLite's default VFS and answers I/O
// calls with SQLITE_IOERR (SQLITE_FULL for a full disk) while asked to. Real
// files, real SQLite: only the chosen calls are turned into failures.
#ifndef TAVODB_TESTS_FAILINGVFS_H
#define TAVODB_TESTS_FAILINGVFS_H

namespace tavotest {

// Registered as SQLite's default VFS for the object's life; the previous
// default is restored on destruction. Only database files opened while it is
// registered go through it. One object at a time.
class FailingVfs
{
public:
    FailingVfs();
    ~FailingVfs();
    FailingVfs(const FailingVfs&) = delete;
    FailingVfs& operator=(const FailingVfs&) = delete;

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
};

} // namespace tavotest

#endif // TAVODB_TESTS_FAILINGVFS_H
