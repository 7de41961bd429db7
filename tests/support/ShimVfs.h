// The plumbing of the tests' own VFS shims: a VFS that wraps SQLite's default
// VFS and passes every call through to it, except the few file calls a shim
// overrides to turn into failures. Real files, real SQLite.
#ifndef TAVODB_TESTS_SHIMVFS_H
#define TAVODB_TESTS_SHIMVFS_H

#include <sqlite3.h>

namespace tavotest {

// Registered as SQLite's default VFS for the object's life; the previous
// default is restored on destruction. Only files opened while it is
// registered go through it. One shim at a time.
class ShimVfs
{
public:
    ShimVfs(const ShimVfs&) = delete;
    ShimVfs& operator=(const ShimVfs&) = delete;

protected:
    // A file opened through the shim: the real VFS's file, and the
    // SQLITE_OPEN_* flags it was opened with.
    struct File
    {
        sqlite3_file* real;
        int openFlags;
    };

    // |name|: the shim's VFS name (static storage).
    explicit ShimVfs(const char* name);
    virtual ~ShimVfs();

    // The calls a shim may change. Each passes the call through by default.
    virtual int Read(const File& file, void* data, int amount, sqlite3_int64 offset);
    virtual int Write(const File& file, const void* data, int amount, sqlite3_int64 offset);
    virtual int Truncate(const File& file, sqlite3_int64 size);
    virtual int Sync(const File& file, int flags);
    virtual int FileSize(const File& file, sqlite3_int64* size);
    virtual int Delete(const char* name, int syncDir);
    // Told of each file opened through the shim with success.
    virtual void Opened(int openFlags);

private:
    friend struct ShimEntry;
};

} // namespace tavotest

#endif // TAVODB_TESTS_SHIMVFS_H
