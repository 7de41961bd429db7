/*
 * Forwards each file operation to the system's own call, counting bytes, creations and removals on
 * the way, and turns chosen calls into failures. The table holds plain functions, so limits,
 * switches and totals live in globals that the one live FailingFiles object resets, installs and
 * later withdraws.
 */
#include "FailingFiles.h"

#include "platform/platform.h"

#include <cstdint>

namespace tavotest {

namespace {

using tavodb::platform::PieceFileCalls;
using tavodb::platform::SystemPieceFiles;

FailingFiles* g_layer = nullptr;
long long g_readLimit = -1;
long long g_writeLimit = -1;
long long g_read = 0;
long long g_written = 0;
bool g_failCloses = false;
bool g_failReplaces = false;
int g_created = 0;
int g_removed = 0;

void* OpenForReading(const wchar_t* path, std::int64_t* size)
{
    return SystemPieceFiles().openForReading(path, size);
}

void* CreateNew(const wchar_t* path)
{
    void* const file = SystemPieceFiles().createNew(path);
    g_created += file != nullptr ? 1 : 0;
    return file;
}

std::int64_t Read(void* file, void* into, std::size_t count)
{
    // Checked before reading, so the read that crosses the limit still succeeds whole: with limit
    // 100 and reads of 64, two succeed (128 bytes) and the third returns -1.
    if (g_readLimit >= 0 && g_read >= g_readLimit)
        return -1;
    const std::int64_t got = SystemPieceFiles().read(file, into, count);
    if (got > 0) {
        g_read += got;
        if (g_layer->afterRead)
            g_layer->afterRead(g_read);
    }
    return got;
}

bool Write(void* file, const void* from, std::size_t count)
{
    if (g_writeLimit >= 0 && g_written + static_cast<long long>(count) > g_writeLimit) {
        // The part that still fits is written, as on a filling disk: with limit 100 and writes of
        // 64, the second puts down 36 bytes and fails.
        const auto room = static_cast<std::size_t>(g_writeLimit > g_written ? g_writeLimit - g_written : 0);
        if (room > 0 && SystemPieceFiles().write(file, from, room))
            g_written += static_cast<long long>(room);
        return false;
    }
    if (!SystemPieceFiles().write(file, from, count))
        return false;
    g_written += static_cast<long long>(count);
    if (g_layer->afterWrite)
        g_layer->afterWrite(g_written);
    return true;
}

bool Close(void* file)
{
    const bool closed = SystemPieceFiles().close(file);
    // The real close has already run, so a simulated failure leaks no handle.
    return closed && !g_failCloses;
}

bool Replace(const wchar_t* from, const wchar_t* to)
{
    return !g_failReplaces && SystemPieceFiles().replace(from, to);
}

bool Remove(const wchar_t* path)
{
    const bool removed = SystemPieceFiles().remove(path);
    g_removed += removed ? 1 : 0;
    return removed;
}

// Initialized by position: the order must match the members of PieceFileCalls.
const PieceFileCalls kLayer = {OpenForReading, CreateNew, Read, Write, Close, Replace, Remove};

} // namespace

FailingFiles::FailingFiles()
{
    g_layer = this;
    g_readLimit = g_writeLimit = -1;
    g_read = g_written = 0;
    g_failCloses = g_failReplaces = false;
    g_created = g_removed = 0;
    tavodb::platform::UsePieceFiles(&kLayer);
}

FailingFiles::~FailingFiles()
{
    // Withdrawn before g_layer is cleared, since Read and Write dereference it.
    tavodb::platform::UsePieceFiles(nullptr);
    g_layer = nullptr;
}

void FailingFiles::FailReadsAfter(long long bytes)
{
    // Restarts the total, so the limit counts from this call and afterRead's figures begin again.
    g_read = 0;
    g_readLimit = bytes;
}

void FailingFiles::FailWritesAfter(long long bytes)
{
    g_written = 0;
    g_writeLimit = bytes;
}

void FailingFiles::FailCloses(bool on)
{
    g_failCloses = on;
}

void FailingFiles::FailReplaces(bool on)
{
    g_failReplaces = on;
}

int FailingFiles::Created() const
{
    return g_created;
}

int FailingFiles::Removed() const
{
    return g_removed;
}

} // namespace tavotest
