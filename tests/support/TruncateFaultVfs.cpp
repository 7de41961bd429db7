/*
 * Injects I/O errors into main database files by overriding three ShimVfs calls. Truncate fails on
 * its switch alone, while FileSize also needs Delete to have seen a journal go. Whatever is not
 * failed goes on to ShimVfs.
 */
#include "TruncateFaultVfs.h"

#include <cstring>

namespace tavotest {

namespace {

bool IsMainDb(int openFlags)
{
    return (openFlags & SQLITE_OPEN_MAIN_DB) != 0;
}

} // namespace

TruncateFaultVfs::TruncateFaultVfs()
    : ShimVfs("tavotest-truncate-fault")
{
}

TruncateFaultVfs::~TruncateFaultVfs() = default;

void TruncateFaultVfs::FailTruncates(bool on)
{
    failTruncates_ = on;
}

void TruncateFaultVfs::FailSizeQueriesAfterCommit(bool on)
{
    // Forgets earlier deletions before arming, so only a later commit can trigger the failure.
    journalDeleted_ = false;
    failSizes_ = on;
}

int TruncateFaultVfs::Failures() const
{
    return failures_;
}

int TruncateFaultVfs::Truncate(const File& file, sqlite3_int64 size)
{
    if (failTruncates_ && IsMainDb(file.openFlags)) {
        ++failures_;
        return SQLITE_IOERR_TRUNCATE;
    }
    return ShimVfs::Truncate(file, size);
}

int TruncateFaultVfs::FileSize(const File& file, sqlite3_int64* size)
{
    if (failSizes_ && journalDeleted_ && IsMainDb(file.openFlags)) {
        ++failures_;
        return SQLITE_IOERR_FSTAT;
    }
    return ShimVfs::FileSize(file, size);
}

int TruncateFaultVfs::Delete(const char* name, int syncDir)
{
    const int code = ShimVfs::Delete(name, syncDir);
    const std::size_t length = std::strlen(name);
    // "-journal" has 8 characters: for "a.db-journal", length 12, the comparison starts at offset
    // 4. A failed deletion does not count.
    if (code == SQLITE_OK && length >= 8 && std::strcmp(name + length - 8, "-journal") == 0)
        journalDeleted_ = true;
    return code;
}

} // namespace tavotest
