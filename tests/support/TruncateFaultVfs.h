// A VFS of the tests' own that wraps SQLite's default VFS and fails the calls
// that shorten a database file or measure it: xTruncate, and xFileSize once a
// rollback journal has been deleted (a commit's last step). Journals and
// other files pass through untouched.
#ifndef TAVODB_TESTS_TRUNCATEFAULTVFS_H
#define TAVODB_TESTS_TRUNCATEFAULTVFS_H

#include "ShimVfs.h"

#include <atomic>

namespace tavotest {

// Registered as SQLite's default VFS for the object's life; the previous
// default is restored on destruction. Only files opened while it is
// registered go through it. One object at a time.
class TruncateFaultVfs : public ShimVfs
{
public:
    TruncateFaultVfs();
    ~TruncateFaultVfs() override;

    // While on, xTruncate of a main database file returns SQLITE_IOERR_TRUNCATE.
    void FailTruncates(bool on);
    // While on, xFileSize of a main database file returns SQLITE_IOERR_FSTAT
    // once a file whose name ends in "-journal" has been deleted (from the
    // moment this is turned on).
    void FailSizeQueriesAfterCommit(bool on);
    // How many calls have been failed since construction.
    int Failures() const;

private:
    int Truncate(const File& file, sqlite3_int64 size) override;
    int FileSize(const File& file, sqlite3_int64* size) override;
    int Delete(const char* name, int syncDir) override;

    std::atomic<bool> failTruncates_{false};
    std::atomic<bool> failSizes_{false};
    std::atomic<bool> journalDeleted_{false};
    std::atomic<int> failures_{0};
};

} // namespace tavotest

#endif // TAVODB_TESTS_TRUNCATEFAULTVFS_H
