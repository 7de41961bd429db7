/*
 * Turns the file calls picked by its switches into SQLite error codes, counts them, and hands the
 * other calls to ShimVfs. The switches, counters and remaining room are atomics, read afresh on
 * each call, so a change also affects files that are already open.
 */
#include "FailingVfs.h"

namespace tavotest {

FailingVfs::FailingVfs()
    : ShimVfs("tavotest-failing")
{
}

FailingVfs::~FailingVfs() = default;

void FailingVfs::FailWrites(bool on)
{
    failWrites_ = on;
}

void FailingVfs::FailReads(bool on)
{
    failReads_ = on;
}

void FailingVfs::FillDiskAfter(long long bytes)
{
    room_ = bytes < 0 ? -1 : bytes;
}

int FailingVfs::Failures() const
{
    return failures_;
}

int FailingVfs::Opens() const
{
    return opens_;
}

int FailingVfs::Fail()
{
    ++failures_;
    return SQLITE_IOERR;
}

int FailingVfs::Read(const File& file, void* data, int amount, sqlite3_int64 offset)
{
    if (failReads_)
        return Fail();
    return ShimVfs::Read(file, data, amount, offset);
}

int FailingVfs::Write(const File& file, const void* data, int amount, sqlite3_int64 offset)
{
    if (failWrites_)
        return Fail();
    if (room_ >= 0) {
        // A write that does not fit is refused whole and leaves the room unchanged: with 100 bytes
        // left, 4096 bytes fail, yet a later write of 50 passes.
        if (room_ < amount) {
            ++failures_;
            return SQLITE_FULL;
        }
        room_ -= amount;
    }
    return ShimVfs::Write(file, data, amount, offset);
}

int FailingVfs::Truncate(const File& file, sqlite3_int64 size)
{
    if (failWrites_)
        return Fail();
    return ShimVfs::Truncate(file, size);
}

int FailingVfs::Sync(const File& file, int flags)
{
    if (failWrites_)
        return Fail();
    return ShimVfs::Sync(file, flags);
}

void FailingVfs::Opened(int)
{
    ++opens_;
}

} // namespace tavotest
