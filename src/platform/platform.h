// The operating-system services the library needs, behind one interface.
//
// Exactly one rendering is compiled in: platform_win32.cpp (the Win32 API) or
// platform_posix.cpp with utf8_posix.cpp (POSIX, wchar_t holding code points).
// Nothing above this layer includes a system header. Every function here is
// safe to call from any thread; none raises except where noted.
#ifndef TAVODB_PLATFORM_PLATFORM_H
#define TAVODB_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavodb::platform {

// ---- Modules -------------------------------------------------------------

// Stores in |path| the full file path of the loaded library module called
// |name| ("TAVODB" stands for TAVODB.dll, libTAVODB.so or TAVODB.so) and
// returns true; returns false when no such module is loaded. Loads nothing.
// Paths of any length are supported. The path is absolute also when the
// module was loaded by a relative name: this library's own path is resolved
// once, when it is loaded, against the current directory of that moment.
bool FindLoadedModulePath(const std::wstring& name, std::wstring& path);

// Stores in |path| the full path of the executable that started the process.
bool QueryExecutablePath(std::wstring& path);

// The separator between a module's folder and its file name in the paths
// that FindLoadedModulePath gives, and the one used to build paths beside it.
extern const wchar_t kModuleSeparator;

// ---- Paths and the current directory -----------------------------------

// Position of the separator that splits a database path into folder and file
// name: the last backslash; on POSIX, when there is none, the last '/'.
// std::wstring::npos when the path holds no separator.
std::size_t FindLastPathSeparator(const std::wstring& path);

// True when something (a file, a directory, ...) exists at |path|.
bool PathExists(const std::wstring& path);

// What tells one file from every other while it exists: the device and inode
// on POSIX, the volume serial number and file index on Windows.
struct FileIdentity
{
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

// Stores in |identity| the identity of the file at |path| (a name as SQLite
// takes one: on POSIX a backslash is part of it), following symbolic links,
// and returns true: two paths name one file exactly when their identities
// are equal, whatever their spelling (a hard link, a symbolic link, another
// letter case where names ignore it). Opens nothing that could lock the file
// out for others (on Windows a handle for no access, shared in every way).
// False when nothing is at |path| or it cannot be queried.
bool QueryFileIdentity(const std::wstring& path, FileIdentity& identity);

// The process's current directory, kept so that exactly it can be made
// current again: whatever its name or length, and also when its path cannot
// be read (a deleted directory). On POSIX an open descriptor of it, on
// Windows its path. Not copyable; released with the object.
class SavedDirectory
{
public:
    SavedDirectory() = default;
    ~SavedDirectory();
    SavedDirectory(const SavedDirectory&) = delete;
    SavedDirectory& operator=(const SavedDirectory&) = delete;

    // Keeps the current directory; false when it cannot be kept.
    bool Save();
    // Makes the kept directory current again; false when it cannot.
    bool Restore() const;

private:
#ifdef _WIN32
    std::wstring m_strPath;
#else
    int m_nDescriptor = -1;
#endif
};

// Makes |dir| the process's current directory; false if it cannot be entered.
// On POSIX, backslashes in |dir| are read as folder separators.
bool ChangeCurrentDirectory(const std::wstring& dir);

// |path| made absolute against the current directory, as SQLite does with a
// file name (GetFullPathNameW on Windows; on POSIX the current directory
// before a path that does not begin with '/', backslashes being no
// separators there). False when that cannot be done (an empty path on
// Windows, a current directory that cannot be read).
bool AbsolutePath(const std::wstring& path, std::wstring& absolute);

// Removes the file at |path|; false if it cannot be removed.
bool RemoveFile(const std::wstring& path);

// ---- Time ----------------------------------------------------------------

struct LocalTime
{
    unsigned year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
    unsigned hour;   // 0..23
    unsigned minute;
    unsigned second;
};

LocalTime ReadLocalTime();

// ---- UTF-8 and wide text -------------------------------------------------
//
// Malformed input is not reported: each ill-formed UTF-8 sequence decodes to
// U+FFFD, and a wide value that cannot be encoded (a lone surrogate, or above
// U+10FFFF) encodes as U+FFFD.

// True when each character of |text| has a UTF-8 form, so that the UTF-8
// text decodes back to |text| exactly: false for a lone surrogate (Windows),
// and on POSIX for a surrogate code point or a value above U+10FFFF. A path
// for which it is false would reach SQLite and the system as another name.
bool EncodesExactly(const std::wstring& text);

// Bytes of the UTF-8 form of |text|, its terminating zero included (>= 1).
std::size_t Utf8Size(const wchar_t* text);
// Writes the UTF-8 form of |text| and its terminator; |room| is Utf8Size(text).
void EncodeUtf8(const wchar_t* text, char* out, std::size_t room);
// A new[] array of Utf8Size(text) bytes holding the UTF-8 form of |text| and
// its terminator, sized and filled in one call; null when none can be had.
char* NewEncodedArray(const wchar_t* text);
// Bytes of the UTF-8 form of exactly the |length| characters at |text| (NULs
// included, nothing read beyond them), no terminator.
std::size_t Utf8Length(const wchar_t* text, std::size_t length);
// Writes the UTF-8 form of exactly the |length| characters at |text| into
// |out|, then a terminator; |bytes| is Utf8Length(text, length), and |out|
// has room for one more. A surrogate pair that |length| cuts encodes as a
// lone surrogate does.
void EncodeUtf8Length(const wchar_t* text, std::size_t length, char* out, std::size_t bytes);
// The most UTF-8 bytes one wide character takes (a UTF-16 unit: 3; a pair:
// 4 for 2 units; a UTF-32 character: 4).
constexpr std::size_t kMostUtf8BytesPerWide = 4;
// EncodeUtf8Length without the measuring pass: |out| has room for
// |length| * kMostUtf8BytesPerWide + 1 bytes. Returns the bytes written
// before the terminator, the same bytes EncodeUtf8Length writes.
std::size_t EncodeUtf8Bounded(const wchar_t* text, std::size_t length, char* out);

// Decodes the |length| bytes at |text| (zero bytes included) into |out|,
// which has room for |length| + 1 wide characters (no UTF-8 byte decodes to
// more than one), and writes the terminator. Returns the characters written
// before it.
std::size_t DecodeUtf8Bytes(const char* text, std::size_t length, wchar_t* out);

// Wide characters of the decoded form of |text|, its terminator included (>= 1).
std::size_t WideSize(const char* text);
// Writes the decoded form of |text| and its terminator; |room| is WideSize(text).
void DecodeUtf8(const char* text, wchar_t* out, std::size_t room);

// A new[] array of WideSize(text) + |spare| wide characters holding |text|
// decoded and its terminator; the |spare| elements are not written. The
// sizing and the filling pass in one call, for the hot path of result cells.
// Raises std::bad_alloc when no array can be had.
wchar_t* NewDecodedArray(const char* text, std::size_t spare);

// ---- Files ---------------------------------------------------------------

// Writes |bytes| to the file at |path| in one open, write and close: appended
// to the end (|append|) or replacing the content. Creates a missing file.
// Other readers and writers are not locked out while it is open. False when
// the file cannot be opened or not all bytes were written.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes, bool append);

// Opens a byte stream on the file at |path| with a C stdio |mode| ("rb",
// "wb+"); paths in any language open the file they name. Null on failure.
std::FILE* OpenFileStream(const wchar_t* path, const char* mode);

// Size in bytes of the file behind |stream|, by a 64-bit position; leaves the
// stream at its start. False when the size cannot be measured.
bool MeasureFileStream(std::FILE* stream, std::int64_t& size);

// ---- Files read and written in pieces --------------------------------------
//
// What StoreFile and ExtractFile do with the host's files, as a table of
// calls in the manner of SQLite's VFS: the system's own by default. A test
// may put a layer of its own in front (UsePieceFiles), one that passes every
// call on to SystemPieceFiles() and turns a chosen one into a failure, so
// that a read or write failing half way through a real file can be shown.
// A file is an opaque non-null pointer from openForReading or createNew,
// valid until close. None of the calls raises or allocates on the heap
// beyond what the system does for a path (the UTF-8 form of it on POSIX).
struct PieceFileCalls
{
    // Opens the existing file at |path| for reading from its start and
    // stores its size in bytes (a 64-bit count on every platform: no 2 GiB
    // stop) in |size|. Others may read, write, rename and delete it
    // meanwhile. Null when it cannot be opened or measured.
    void* (*openForReading)(const wchar_t* path, std::int64_t* size);
    // Creates a file at |path|, empty, for writing; null when anything is
    // there already (never opens or truncates an existing file) or it
    // cannot be created. Others may read it meanwhile.
    void* (*createNew)(const wchar_t* path);
    // Reads up to |count| bytes into |into| (any count: larger ones go
    // through in several system calls). Returns how many were read, fewer
    // than |count| only at the end of the file (0 there), or -1 on a read
    // error.
    std::int64_t (*read)(void* file, void* into, std::size_t count);
    // Writes all |count| bytes at the file's position; false when not all
    // of them could be written (a full disk, a size limit, an I/O error).
    bool (*write)(void* file, const void* from, std::size_t count);
    // Closes the file, also when it returns false; false when the system
    // reports that what was written may not all be in the file.
    bool (*close)(void* file);
    // Puts the closed file |from| in the place of the file |to| in one step
    // (rename, MoveFileExW with MOVEFILE_REPLACE_EXISTING): whatever file
    // |to| named is replaced; a reader of |to| sees the old file or the new
    // one, never a part. Both folders are the same. False when that cannot
    // be done; both then stay as they were.
    bool (*replace)(const wchar_t* from, const wchar_t* to);
    // Removes the file at |path|; false if it cannot be removed.
    bool (*remove)(const wchar_t* path);
};

// The system's calls (platform_win32.cpp or platform_posix.cpp).
const PieceFileCalls& SystemPieceFiles();
// The calls StoreFile and ExtractFile make: the system's, unless a test gave
// its own (piece_files.cpp).
const PieceFileCalls& PieceFiles();
// Makes |calls| (which must outlive their use) those calls; null: the
// system's again. For tests, set while no StoreFile or ExtractFile runs.
void UsePieceFiles(const PieceFileCalls* calls);

} // namespace tavodb::platform

#endif // TAVODB_PLATFORM_PLATFORM_H
