#include "TruncateFaultVfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace tavotest {

namespace {

std::atomic<bool> g_failTruncates{false};
std::atomic<bool> g_failSizes{false};
std::atomic<bool> g_journalDeleted{false};
std::atomic<int> g_failures{0};
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_shim{};

// The shim's file: its own header, then the real VFS's file right after it.
struct ShimFile
{
    sqlite3_file base;
    bool mainDb;
};

ShimFile* Shim(sqlite3_file* file)
{
    return reinterpret_cast<ShimFile*>(file);
}

sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<sqlite3_file*>(Shim(file) + 1);
}

int ShimClose(sqlite3_file* file)
{
    sqlite3_file* real = Real(file);
    const int code = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return code;
}

int ShimRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    return Real(file)->pMethods->xRead(Real(file), data, amount, offset);
}

int ShimWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}

int ShimTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    if (g_failTruncates && Shim(file)->mainDb) {
        ++g_failures;
        return SQLITE_IOERR_TRUNCATE;
    }
    return Real(file)->pMethods->xTruncate(Real(file), size);
}

int ShimSync(sqlite3_file* file, int flags)
{
    return Real(file)->pMethods->xSync(Real(file), flags);
}

int ShimFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    if (g_failSizes && g_journalDeleted && Shim(file)->mainDb) {
        ++g_failures;
        return SQLITE_IOERR_FSTAT;
    }
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int ShimLock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xLock(Real(file), level);
}

int ShimUnlock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int ShimCheckReservedLock(sqlite3_file* file, int* out)
{
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

int ShimFileControl(sqlite3_file* file, int op, void* arg)
{
    return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}

int ShimSectorSize(sqlite3_file* file)
{
    return Real(file)->pMethods->xSectorSize(Real(file));
}

int ShimDeviceCharacteristics(sqlite3_file* file)
{
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

bool HasShm(sqlite3_file* file)
{
    return Real(file)->pMethods->iVersion >= 2 && Real(file)->pMethods->xShmMap != nullptr;
}

int ShimShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out)
{
    if (!HasShm(file))
        return SQLITE_IOERR;
    return Real(file)->pMethods->xShmMap(Real(file), page, size, extend, out);
}

int ShimShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    if (!HasShm(file))
        return SQLITE_IOERR;
    return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}

void ShimShmBarrier(sqlite3_file* file)
{
    if (HasShm(file))
        Real(file)->pMethods->xShmBarrier(Real(file));
}

int ShimShmUnmap(sqlite3_file* file, int deleteFlag)
{
    if (!HasShm(file))
        return SQLITE_OK;
    return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}

// Version 2: no memory-mapped access, so every read goes through xRead.
const sqlite3_io_methods kShimMethods = {
    2,
    ShimClose,
    ShimRead,
    ShimWrite,
    ShimTruncate,
    ShimSync,
    ShimFileSize,
    ShimLock,
    ShimUnlock,
    ShimCheckReservedLock,
    ShimFileControl,
    ShimSectorSize,
    ShimDeviceCharacteristics,
    ShimShmMap,
    ShimShmLock,
    ShimShmBarrier,
    ShimShmUnmap,
    nullptr,
    nullptr,
};

int ShimOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_file* real = Real(file);
    real->pMethods = nullptr;
    Shim(file)->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int code = g_real->xOpen(g_real, name, real, flags, outFlags);
    // SQLite calls xClose exactly when the file's methods are set.
    file->pMethods = real->pMethods != nullptr ? &kShimMethods : nullptr;
    return code;
}

int ShimDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    const int code = g_real->xDelete(g_real, name, syncDir);
    const std::size_t length = std::strlen(name);
    if (code == SQLITE_OK && length >= 8 && std::strcmp(name + length - 8, "-journal") == 0)
        g_journalDeleted = true;
    return code;
}

int ShimAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}

int ShimFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_real->xFullPathname(g_real, name, size, out);
}

void* ShimDlOpen(sqlite3_vfs*, const char* name)
{
    return g_real->xDlOpen(g_real, name);
}

void ShimDlError(sqlite3_vfs*, int size, char* out)
{
    g_real->xDlError(g_real, size, out);
}

void (*ShimDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}

void ShimDlClose(sqlite3_vfs*, void* handle)
{
    g_real->xDlClose(g_real, handle);
}

int ShimRandomness(sqlite3_vfs*, int size, char* out)
{
    return g_real->xRandomness(g_real, size, out);
}

int ShimSleep(sqlite3_vfs*, int microseconds)
{
    return g_real->xSleep(g_real, microseconds);
}

int ShimCurrentTime(sqlite3_vfs*, double* out)
{
    return g_real->xCurrentTime(g_real, out);
}

int ShimGetLastError(sqlite3_vfs*, int size, char* out)
{
    return g_real->xGetLastError != nullptr ? g_real->xGetLastError(g_real, size, out) : 0;
}

int ShimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_real->xCurrentTimeInt64(g_real, out);
}

} // namespace

TruncateFaultVfs::TruncateFaultVfs()
{
    EXPECT_EQ(g_real, nullptr) << "one TruncateFaultVfs at a time";
    g_real = sqlite3_vfs_find(nullptr);
    g_failTruncates = false;
    g_failSizes = false;
    g_journalDeleted = false;
    g_failures = 0;

    g_shim = sqlite3_vfs{};
    // Version 2 at most: the system-call hooks of version 3 stay the real VFS's.
    g_shim.iVersion = g_real->iVersion >= 2 ? 2 : 1;
    g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.mxPathname = g_real->mxPathname;
    g_shim.zName = "tavotest-truncate-fault";
    g_shim.xOpen = ShimOpen;
    g_shim.xDelete = ShimDelete;
    g_shim.xAccess = ShimAccess;
    g_shim.xFullPathname = ShimFullPathname;
    g_shim.xDlOpen = ShimDlOpen;
    g_shim.xDlError = ShimDlError;
    g_shim.xDlSym = ShimDlSym;
    g_shim.xDlClose = ShimDlClose;
    g_shim.xRandomness = ShimRandomness;
    g_shim.xSleep = ShimSleep;
    g_shim.xCurrentTime = ShimCurrentTime;
    g_shim.xGetLastError = ShimGetLastError;
    if (g_shim.iVersion >= 2)
        g_shim.xCurrentTimeInt64 = ShimCurrentTimeInt64;
    EXPECT_EQ(sqlite3_vfs_register(&g_shim, 1), SQLITE_OK);
}

TruncateFaultVfs::~TruncateFaultVfs()
{
    g_failTruncates = false;
    g_failSizes = false;
    sqlite3_vfs_unregister(&g_shim);
    sqlite3_vfs_register(g_real, 1);
    g_real = nullptr;
}

void TruncateFaultVfs::FailTruncates(bool on)
{
    g_failTruncates = on;
}

void TruncateFaultVfs::FailSizeQueriesAfterCommit(bool on)
{
    g_journalDeleted = false;
    g_failSizes = on;
}

int TruncateFaultVfs::Failures() const
{
    return g_failures;
}

} // namespace tavotest
