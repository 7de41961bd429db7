// A VFS of the tests' own that wraps SQLite's default VFS and fails the calls
// that shorten a database file or measure it: xTruncate, and xFileSize once a
// rollback journal has been deleted (a commit's last step). Journals and
// other files pass through untouched.
#ifndef TAVODB_TESTS_TRUNCATEFAULTVFS_H
#define TAVODB_TESTS_TRUNCATEFAULTVFS_H

namespace tavotest {

// Registered as SQLite's default VFS for the object's life; the previous
// default is restored on destruction. Only files opened while it is
// registered go through it. One object at a time.
class TruncateFaultVfs
{
public:
    TruncateFaultVfs();
    ~TruncateFaultVfs();
    TruncateFaultVfs(const TruncateFaultVfs&) = delete;
    TruncateFaultVfs& operator=(const TruncateFaultVfs&) = delete;

    // While on, xTruncate of a main database file returns SQLITE_IOERR_TRUNCATE.
    void FailTruncates(bool on);
    // While on, xFileSize of a main database file returns SQLITE_IOERR_FSTAT
    // once a file whose name ends in "-journal" has been deleted (from the
    // moment this is turned on).
    void FailSizeQueriesAfterCommit(bool on);
    // How many calls have been failed since construction.
    int Failures() const;
};

} // namespace tavotest

#endif // TAVODB_TESTS_TRUNCATEFAULTVFS_H
