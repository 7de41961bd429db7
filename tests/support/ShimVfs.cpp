/*
 * Puts a thin VFS in front of SQLite's default one and routes file reads, writes, truncates,
 * syncs, size queries and deletes through virtual hooks. SQLite calls the static functions of
 * ShimEntry, which ask g_active for the current shim and call its hook; the base hook then calls
 * the real file's methods. Locking, shared memory and the remaining VFS calls go straight to the
 * real VFS. The wrapped VFS and the registration are process-wide state, which is why one shim can
 * exist at a time.
 */
#include "ShimVfs.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tavotest {

namespace {

// The shim in place (a file's calls once it is gone pass straight through),
// the VFS it wraps, and its registration.
std::atomic<ShimVfs*> g_active{nullptr};
// Null while no shim exists; the constructor checks this before it takes the default VFS.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_shim{};

// The shim's file: its own header, then the real VFS's file right after it.
struct ShimFile
{
    // Must stay the first member: SQLite holds a pointer to this header and Shim casts it back to
    // the whole ShimFile.
    sqlite3_file base;
    int openFlags;
};

ShimFile* Shim(sqlite3_file* file)
{
    return reinterpret_cast<ShimFile*>(file);
}

sqlite3_file* Real(sqlite3_file* file)
{
    // One ShimFile past the start is where the real file begins. The memory is there because
    // szOsFile asks SQLite for both sizes together.
    return reinterpret_cast<sqlite3_file*>(Shim(file) + 1);
}

} // namespace

// The C entry points SQLite calls (a friend of ShimVfs, to reach its hooks).
struct ShimEntry
{
    // The active shim's hooks, or null once it is gone.
    static ShimVfs* Active()
    {
        return g_active.load();
    }

    // Built anew for each call; it only points into the file's memory, so a hook must not keep it
    // after the file is closed.
    static ShimVfs::File FileOf(sqlite3_file* file)
    {
        return ShimVfs::File{Real(file), Shim(file)->openFlags};
    }

    static int Close(sqlite3_file* file)
    {
        sqlite3_file* real = Real(file);
        // Closes through the real file's own methods, not through g_real, so a file that outlives
        // the shim can still be closed. Clearing the methods afterwards marks the outer file as
        // closed for SQLite.
        const int code = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
        file->pMethods = nullptr;
        return code;
    }

    static int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
    {
        // The same choice is made in the calls below: a live shim gets the call through its hook,
        // otherwise the real file answers directly. The fallback needs nothing but the file
        // itself, since g_real is null by then.
        if (ShimVfs* shim = Active())
            return shim->Read(FileOf(file), data, amount, offset);
        return Real(file)->pMethods->xRead(Real(file), data, amount, offset);
    }

    static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
    {
        if (ShimVfs* shim = Active())
            return shim->Write(FileOf(file), data, amount, offset);
        return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
    }

    static int Truncate(sqlite3_file* file, sqlite3_int64 size)
    {
        if (ShimVfs* shim = Active())
            return shim->Truncate(FileOf(file), size);
        return Real(file)->pMethods->xTruncate(Real(file), size);
    }

    static int Sync(sqlite3_file* file, int flags)
    {
        if (ShimVfs* shim = Active())
            return shim->Sync(FileOf(file), flags);
        return Real(file)->pMethods->xSync(Real(file), flags);
    }

    static int FileSize(sqlite3_file* file, sqlite3_int64* size)
    {
        if (ShimVfs* shim = Active())
            return shim->FileSize(FileOf(file), size);
        return Real(file)->pMethods->xFileSize(Real(file), size);
    }

    static int Lock(sqlite3_file* file, int level)
    {
        // Locks have no hook, so locking between connections works as it does without the shim.
        return Real(file)->pMethods->xLock(Real(file), level);
    }

    static int Unlock(sqlite3_file* file, int level)
    {
        return Real(file)->pMethods->xUnlock(Real(file), level);
    }

    static int CheckReservedLock(sqlite3_file* file, int* out)
    {
        return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
    }

    static int FileControl(sqlite3_file* file, int op, void* arg)
    {
        return Real(file)->pMethods->xFileControl(Real(file), op, arg);
    }

    static int SectorSize(sqlite3_file* file)
    {
        return Real(file)->pMethods->xSectorSize(Real(file));
    }

    static int DeviceCharacteristics(sqlite3_file* file)
    {
        return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
    }

    static bool HasShm(sqlite3_file* file)
    {
        // kMethods announces version 2 whatever the real file offers, so the real version is
        // checked here. The version comes first because a version 1 method table does not have the
        // xShmMap member at all.
        return Real(file)->pMethods->iVersion >= 2 && Real(file)->pMethods->xShmMap != nullptr;
    }

    static int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out)
    {
        // A real file without shared memory gets an error here, so SQLite does not go on as if a
        // region had been mapped.
        if (!HasShm(file))
            return SQLITE_IOERR;
        return Real(file)->pMethods->xShmMap(Real(file), page, size, extend, out);
    }

    static int ShmLock(sqlite3_file* file, int offset, int n, int flags)
    {
        if (!HasShm(file))
            return SQLITE_IOERR;
        return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
    }

    static void ShmBarrier(sqlite3_file* file)
    {
        if (HasShm(file))
            Real(file)->pMethods->xShmBarrier(Real(file));
    }

    static int ShmUnmap(sqlite3_file* file, int deleteFlag)
    {
        // Nothing can have been mapped for such a file, so there is nothing to undo and the call
        // succeeds.
        if (!HasShm(file))
            return SQLITE_OK;
        return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
    }

    static const sqlite3_io_methods kMethods;

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        sqlite3_file* real = Real(file);
        // Cleared before the real open, because this field tells afterwards whether the real file
        // needs a close. Memory left over from before would otherwise look like an open file.
        real->pMethods = nullptr;
        // Keeps the flags SQLite asked for, not those the real VFS reports in outFlags; the hooks
        // see these for the life of the file.
        Shim(file)->openFlags = flags;
        // The real VFS is passed itself as the first argument, not the shim, because its functions
        // may read their own fields from it.
        const int code = g_real->xOpen(g_real, name, real, flags, outFlags);
        // SQLite calls xClose exactly when the file's methods are set.
        file->pMethods = real->pMethods != nullptr ? &kMethods : nullptr;
        // Tested apart from the methods: an open may fail and still leave methods set for a close,
        // and such a file is not reported to Opened.
        if (code == SQLITE_OK) {
            if (ShimVfs* shim = Active())
                shim->Opened(flags);
        }
        return code;
    }

    static int Delete(sqlite3_vfs*, const char* name, int syncDir)
    {
        // Works on a name rather than an open file, so both branches end at g_real unless a shim
        // overrides the hook.
        if (ShimVfs* shim = Active())
            return shim->Delete(name, syncDir);
        return g_real->xDelete(g_real, name, syncDir);
    }

    static int Access(sqlite3_vfs*, const char* name, int flags, int* out)
    {
        return g_real->xAccess(g_real, name, flags, out);
    }

    static int FullPathname(sqlite3_vfs*, const char* name, int size, char* out)
    {
        return g_real->xFullPathname(g_real, name, size, out);
    }

    static void* DlOpen(sqlite3_vfs*, const char* name)
    {
        return g_real->xDlOpen(g_real, name);
    }

    static void DlError(sqlite3_vfs*, int size, char* out)
    {
        g_real->xDlError(g_real, size, out);
    }

    // Declares a function that returns a pointer to a function, the form SQLite requires for
    // xDlSym.
    static void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
    {
        return g_real->xDlSym(g_real, handle, symbol);
    }

    static void DlClose(sqlite3_vfs*, void* handle)
    {
        g_real->xDlClose(g_real, handle);
    }

    static int Randomness(sqlite3_vfs*, int size, char* out)
    {
        return g_real->xRandomness(g_real, size, out);
    }

    static int Sleep(sqlite3_vfs*, int microseconds)
    {
        return g_real->xSleep(g_real, microseconds);
    }

    static int CurrentTime(sqlite3_vfs*, double* out)
    {
        return g_real->xCurrentTime(g_real, out);
    }

    static int GetLastError(sqlite3_vfs*, int size, char* out)
    {
        // The real VFS may leave this method out; 0 then says there is no system error code to
        // report.
        return g_real->xGetLastError != nullptr ? g_real->xGetLastError(g_real, size, out) : 0;
    }

    static int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
    {
        // Reached only when the real VFS has version 2 or later, as the constructor leaves the
        // pointer null otherwise.
        return g_real->xCurrentTimeInt64(g_real, out);
    }
};

// Version 2: no memory-mapped access, so every read goes through xRead.
const sqlite3_io_methods ShimEntry::kMethods = {
    2,
    ShimEntry::Close,
    ShimEntry::Read,
    ShimEntry::Write,
    ShimEntry::Truncate,
    ShimEntry::Sync,
    ShimEntry::FileSize,
    ShimEntry::Lock,
    ShimEntry::Unlock,
    ShimEntry::CheckReservedLock,
    ShimEntry::FileControl,
    ShimEntry::SectorSize,
    ShimEntry::DeviceCharacteristics,
    ShimEntry::ShmMap,
    ShimEntry::ShmLock,
    ShimEntry::ShmBarrier,
    ShimEntry::ShmUnmap,
    nullptr,
    nullptr,
};

ShimVfs::ShimVfs(const char* name)
{
    EXPECT_EQ(g_real, nullptr) << "one shim VFS at a time";
    // Must be read before the shim is registered; afterwards the default would be the shim itself
    // and each call would come back to it without end.
    g_real = sqlite3_vfs_find(nullptr);

    // The static registration is used again by each later shim, so fields of the previous one are
    // wiped, among them the link SQLite keeps in it.
    g_shim = sqlite3_vfs{};
    // Version 2 at most: the system-call hooks of version 3 stay the real VFS's.
    g_shim.iVersion = g_real->iVersion >= 2 ? 2 : 1;
    // SQLite allocates this many bytes per file. With a 16-byte ShimFile and a real file of 120
    // bytes that is 136, the real file starting at offset 16.
    g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.mxPathname = g_real->mxPathname;
    g_shim.zName = name;
    g_shim.xOpen = ShimEntry::Open;
    g_shim.xDelete = ShimEntry::Delete;
    g_shim.xAccess = ShimEntry::Access;
    g_shim.xFullPathname = ShimEntry::FullPathname;
    g_shim.xDlOpen = ShimEntry::DlOpen;
    g_shim.xDlError = ShimEntry::DlError;
    g_shim.xDlSym = ShimEntry::DlSym;
    g_shim.xDlClose = ShimEntry::DlClose;
    g_shim.xRandomness = ShimEntry::Randomness;
    g_shim.xSleep = ShimEntry::Sleep;
    g_shim.xCurrentTime = ShimEntry::CurrentTime;
    g_shim.xGetLastError = ShimEntry::GetLastError;
    if (g_shim.iVersion >= 2)
        g_shim.xCurrentTimeInt64 = ShimEntry::CurrentTimeInt64;
    // Set before the registration, so no file can be opened through the shim while the hooks are
    // still unreachable.
    g_active = this;
    EXPECT_EQ(sqlite3_vfs_register(&g_shim, 1), SQLITE_OK);
}

ShimVfs::~ShimVfs()
{
    // Cleared first, so files still open fall back to their real methods instead of calling into a
    // destroyed object. The old default is then registered again, and g_real is reset last to let
    // another shim be made.
    g_active = nullptr;
    sqlite3_vfs_unregister(&g_shim);
    sqlite3_vfs_register(g_real, 1);
    g_real = nullptr;
}

int ShimVfs::Read(const File& file, void* data, int amount, sqlite3_int64 offset)
{
    // The base hooks use the file's own methods, so an override that calls its base version
    // reaches the real file without passing through ShimEntry again.
    return file.real->pMethods->xRead(file.real, data, amount, offset);
}

int ShimVfs::Write(const File& file, const void* data, int amount, sqlite3_int64 offset)
{
    return file.real->pMethods->xWrite(file.real, data, amount, offset);
}

int ShimVfs::Truncate(const File& file, sqlite3_int64 size)
{
    return file.real->pMethods->xTruncate(file.real, size);
}

int ShimVfs::Sync(const File& file, int flags)
{
    return file.real->pMethods->xSync(file.real, flags);
}

int ShimVfs::FileSize(const File& file, sqlite3_int64* size)
{
    return file.real->pMethods->xFileSize(file.real, size);
}

int ShimVfs::Delete(const char* name, int syncDir)
{
    return g_real->xDelete(g_real, name, syncDir);
}

void ShimVfs::Opened(int)
{
}

} // namespace tavotest
