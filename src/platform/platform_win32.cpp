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

bool QueryCurrentDirectory(std::wstring& dir)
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
            dir.assign(buffer.data(), length);
            return true;
        }
        // The directory changed and grew in between: ask again.
    }
}

bool ChangeCurrentDirectory(const std::wstring& dir)
{
    return SetCurrentDirectoryW(dir.c_str()) != FALSE;
}

LocalTime ReadLocalTime()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::size_t Utf8Size(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    return size > 0 ? static_cast<std::size_t>(size) : 1;
}

void EncodeUtf8(const wchar_t* text, char* out, std::size_t room)
{
    if (room == 0)
        return;
    const int limit = room > INT_MAX ? INT_MAX : static_cast<int>(room);
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, limit, nullptr, nullptr) == 0)
        out[0] = '\0';
}

char* NewEncodedArray(const wchar_t* text)
{
    const std::size_t size = Utf8Size(text);
    char* out = new (std::nothrow) char[size];
    if (out != nullptr)
        EncodeUtf8(text, out, size);
    return out;
}

std::size_t WideSize(const char* text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    return size > 0 ? static_cast<std::size_t>(size) : 1;
}

void DecodeUtf8(const char* text, wchar_t* out, std::size_t room)
{
    if (room == 0)
        return;
    const int limit = room > INT_MAX ? INT_MAX : static_cast<int>(room);
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, out, limit) == 0)
        out[0] = L'\0';
}

wchar_t* NewDecodedArray(const char* text, std::size_t spare)
{
    const std::size_t size = WideSize(text);
    auto* out = new wchar_t[size + spare];
    DecodeUtf8(text, out, size);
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

} // namespace tavodb::platform
