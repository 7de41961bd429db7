// Win32 rendering of the platform interface: the real Windows calls.
//
// wchar_t is a UTF-16 unit here; conversions use code page 65001 (UTF-8)
// with no flags, so malformed input is replaced, never reported.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <share.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

// Loading the library does no work of its own.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

namespace tavodb::platform {

const wchar_t kModuleSeparator = L'\\';

namespace {

// GetModuleFileNameW into a buffer that grows until the whole path fits.
bool ModuleFileName(HMODULE module, std::wstring& path)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return false;
        if (length < buffer.size()) {
            path.assign(buffer.data(), length);
            return true;
        }
        if (buffer.size() >= 32768)  // the longest path Windows knows
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

bool FindLoadedModulePath(const std::wstring& name, std::wstring& path)
{
    const HMODULE module = GetModuleHandleW(name.c_str());
    return module != nullptr && ModuleFileName(module, path);
}

bool QueryExecutablePath(std::wstring& path)
{
    const HMODULE module = GetModuleHandleW(nullptr);
    return module != nullptr && ModuleFileName(module, path);
}

std::size_t FindLastPathSeparator(const std::wstring& path)
{
    return path.rfind(L'\\');
}

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool QueryFileIdentity(const std::wstring& path, FileIdentity& identity)
{
    // No access asked: the handle conflicts with no other opener's sharing,
    // and serves only to read the file's information. A directory needs
    // FILE_FLAG_BACKUP_SEMANTICS to be opened at all.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != FALSE;
    CloseHandle(file);
    if (!known)
        return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

SavedDirectory::~SavedDirectory() = default;

bool SavedDirectory::Save()
{
    for (;;) {
        const DWORD needed = GetCurrentDirectoryW(0, nullptr);  // with terminator
        if (needed == 0)
            return false;
        std::vector<wchar_t> buffer(needed);
        const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
        if (length == 0)
            return false;
        if (length < needed) {
            m_strPath.assign(buffer.data(), length);
            return true;
        }
        // The directory changed and grew in between: ask again.
    }
}

bool SavedDirectory::Restore() const
{
    return !m_strPath.empty() && SetCurrentDirectoryW(m_strPath.c_str()) != FALSE;
}

bool ChangeCurrentDirectory(const std::wstring& dir)
{
    return SetCurrentDirectoryW(dir.c_str()) != FALSE;
}

bool AbsolutePath(const std::wstring& path, std::wstring& absolute)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0)
            return false;
        if (length < buffer.size()) {
            absolute.assign(buffer.data(), length);
            return true;
        }
        buffer.resize(length);  // the size it needs, its terminator included
    }
}

bool RemoveFile(const std::wstring& path)
{
    return DeleteFileW(path.c_str()) != FALSE;
}

LocalTime ReadLocalTime()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// ---- UTF-8 and UTF-16 --------------------------------------------------
//
// Every conversion passes the input's length and writes the terminator
// itself: the -1 form of the calls counts the terminator as input, and a text
// that ends inside a multi-byte sequence can take the terminator with it
// into the replacement character. The calls count in int, so longer texts
// go through in pieces, cut where no sequence or surrogate pair is split.

namespace {

// Input units per call: small enough that no piece's output overflows int
// (at most 3 bytes per UTF-16 unit, 1 unit per byte).
constexpr std::size_t kPiece = std::size_t(1) << 28;

// The length of the next piece of the |length| UTF-16 units at |text|.
std::size_t WidePiece(const wchar_t* text, std::size_t length)
{
    if (length <= kPiece)
        return length;
    std::size_t piece = kPiece;
    if (IS_HIGH_SURROGATE(text[piece - 1]))
        --piece;  // keep the pair together
    return piece;
}

// The length of the next piece of the |length| bytes at |text|.
std::size_t BytePiece(const char* text, std::size_t length)
{
    if (length <= kPiece)
        return length;
    std::size_t piece = kPiece;
    // Back to the start of the sequence that the cut would split (at most 3).
    for (int k = 0; k < 3 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80; ++k)
        --piece;
    return piece;
}

// Bytes of the UTF-8 form of the |length| units at |text|, no terminator.
std::size_t Utf8Bytes(const wchar_t* text, std::size_t length)
{
    std::size_t total = 0;
    while (length > 0) {
        const std::size_t piece = WidePiece(text, length);
        total += static_cast<std::size_t>(
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(piece), nullptr, 0, nullptr, nullptr));
        text += piece;
        length -= piece;
    }
    return total;
}

// Writes the UTF-8 form of the |length| units at |text| into the |room|
// bytes at |out|; returns the bytes written (no terminator).
std::size_t EncodeUnits(const wchar_t* text, std::size_t length, char* out, std::size_t room)
{
    std::size_t written = 0;
    while (length > 0 && written < room) {
        const std::size_t piece = WidePiece(text, length);
        const std::size_t space = room - written;
        const int limit = space > INT_MAX ? INT_MAX : static_cast<int>(space);
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(piece), out + written, limit, nullptr, nullptr);
        if (bytes <= 0)
            break;  // no room for the whole piece: stop rather than write half of it
        written += static_cast<std::size_t>(bytes);
        text += piece;
        length -= piece;
    }
    return written;
}

// UTF-16 units of the decoded form of the |length| bytes at |text|.
std::size_t WideUnits(const char* text, std::size_t length)
{
    std::size_t total = 0;
    while (length > 0) {
        const std::size_t piece = BytePiece(text, length);
        total += static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), nullptr, 0));
        text += piece;
        length -= piece;
    }
    return total;
}

// Decodes the |length| bytes at |text| into the |room| units at |out|;
// returns the units written (no terminator).
std::size_t DecodeBytes(const char* text, std::size_t length, wchar_t* out, std::size_t room)
{
    std::size_t written = 0;
    while (length > 0 && written < room) {
        const std::size_t piece = BytePiece(text, length);
        const std::size_t space = room - written;
        const int limit = space > INT_MAX ? INT_MAX : static_cast<int>(space);
        const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), out + written, limit);
        if (units <= 0)
            break;
        written += static_cast<std::size_t>(units);
        text += piece;
        length -= piece;
    }
    return written;
}

} // namespace

bool EncodesExactly(const std::wstring& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]))
            ++i;  // a pair: one character beyond U+FFFF
        else if (IS_HIGH_SURROGATE(text[i]) || IS_LOW_SURROGATE(text[i]))
            return false;
    }
    return true;
}

std::size_t Utf8Size(const wchar_t* text)
{
    return Utf8Bytes(text, std::wcslen(text)) + 1;
}

void EncodeUtf8(const wchar_t* text, char* out, std::size_t room)
{
    if (room == 0)
        return;
    out[EncodeUnits(text, std::wcslen(text), out, room - 1)] = '\0';
}

char* NewEncodedArray(const wchar_t* text)
{
    const std::size_t length = std::wcslen(text);
    const std::size_t size = Utf8Bytes(text, length) + 1;
    char* out = new (std::nothrow) char[size];
    if (out != nullptr)
        out[EncodeUnits(text, length, out, size - 1)] = '\0';
    return out;
}

std::size_t Utf8Length(const wchar_t* text, std::size_t length)
{
    return Utf8Bytes(text, length);
}

void EncodeUtf8Length(const wchar_t* text, std::size_t length, char* out, std::size_t bytes)
{
    out[EncodeUnits(text, length, out, bytes)] = '\0';
}

std::size_t EncodeUtf8Bounded(const wchar_t* text, std::size_t length, char* out)
{
    const std::size_t bytes = EncodeUnits(text, length, out, length * kMostUtf8BytesPerWide);
    out[bytes] = '\0';
    return bytes;
}

std::size_t WideSize(const char* text)
{
    return WideUnits(text, std::strlen(text)) + 1;
}

void DecodeUtf8(const char* text, wchar_t* out, std::size_t room)
{
    if (room == 0)
        return;
    out[DecodeBytes(text, std::strlen(text), out, room - 1)] = L'\0';
}

std::size_t DecodeUtf8Bytes(const char* text, std::size_t length, wchar_t* out)
{
    // No UTF-8 sequence gives more UTF-16 units than it has bytes.
    const std::size_t written = DecodeBytes(text, length, out, length);
    out[written] = L'\0';
    return written;
}

wchar_t* NewDecodedArray(const char* text, std::size_t spare)
{
    const std::size_t length = std::strlen(text);
    const std::size_t units = WideUnits(text, length);
    auto* out = new wchar_t[units + 1 + spare];
    out[DecodeBytes(text, length, out, units)] = L'\0';
    return out;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes, bool append)
{
    const HANDLE file =
        CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    bool whole = true;
    while (left > 0) {
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            whole = false;
            break;
        }
        data += written;
        left -= written;
    }
    return CloseHandle(file) != FALSE && whole;
}

std::FILE* OpenFileStream(const wchar_t* path, const char* mode)
{
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    // _wfopen's sharing (others may read and write), through the call that
    // MSVC's CRT does not mark deprecated.
    return _wfsopen(path, wideMode.c_str(), _SH_DENYNO);
}

// The 64-bit position calls: with 32-bit long (both Windows targets), fseek
// and ftell would stop at 2 GiB.
bool MeasureFileStream(std::FILE* stream, std::int64_t& size)
{
    if (_fseeki64(stream, 0, SEEK_END) != 0)
        return false;
    const __int64 end = _ftelli64(stream);
    if (end < 0 || _fseeki64(stream, 0, SEEK_SET) != 0)
        return false;
    size = end;
    return true;
}

// ---- Files in pieces -----------------------------------------------------
//
// A file is its HANDLE; INVALID_HANDLE_VALUE never leaves these calls. One
// ReadFile or WriteFile moves at most 1 GiB (a DWORD count).

namespace {

constexpr std::size_t kPieceCall = std::size_t(1) << 30;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void* OpenPieceFileForReading(const wchar_t* path, std::int64_t* size)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(file, &bytes)) {
        CloseHandle(file);
        return nullptr;
    }
    *size = bytes.QuadPart;
    return file;
}

void* CreatePieceFile(const wchar_t* path)
{
    // CREATE_NEW: fails when anything is at the path.
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

std::int64_t ReadPieceFile(void* file, void* into, std::size_t count)
{
    auto* at = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t left = count - done;
        const DWORD chunk = static_cast<DWORD>(left < kPieceCall ? left : kPieceCall);
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(file), at + done, chunk, &got, nullptr))
            return -1;
        if (got == 0)
            break;  // the end of the file
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

bool WritePieceFile(void* file, const void* from, std::size_t count)
{
    const auto* at = static_cast<const char*>(from);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(count < kPieceCall ? count : kPieceCall);
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(file), at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
        count -= written;
    }
    return true;
}

bool ClosePieceFile(void* file)
{
    return CloseHandle(static_cast<HANDLE>(file)) != FALSE;
}

bool ReplacePieceFile(const wchar_t* from, const wchar_t* to)
{
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool RemovePieceFile(const wchar_t* path)
{
    return DeleteFileW(path) != FALSE;
}

const PieceFileCalls kSystemPieceFiles = {OpenPieceFileForReading, CreatePieceFile, ReadPieceFile, WritePieceFile,
                                          ClosePieceFile,          ReplacePieceFile, RemovePieceFile};

} // namespace

const PieceFileCalls& SystemPieceFiles()
{
    return kSystemPieceFiles;
}

} // namespace tavodb::platform
