// Where a host finds the error log: the file TAVODB.log in the folder of the
// loaded TAVODB library (TAVODB.dll on Windows, libTAVODB.so on Linux).
//
// Shared by the example host and the tavodb-sql tool. Header only; the
// platform code is the whole of it.
#ifndef TAVODB_EXAMPLES_LOG_LOCATION_H
#define TAVODB_EXAMPLES_LOG_LOCATION_H

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <link.h>
#endif

namespace tavo_host {

#ifdef _WIN32

// The full path of the loaded TAVODB.dll; empty when it is not loaded.
inline std::filesystem::path LoadedLibraryPath()
{
    const HMODULE module = GetModuleHandleW(L"TAVODB");
    if (module == nullptr)
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);  // the name was cut short
    }
}

#else

namespace detail {

// libTAVODB.so, libTAVODB.so.1, libTAVODB.so.1.0.0 or TAVODB.so.
inline bool IsTavodbLibrary(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    const char lib[] = "libTAVODB.so";
    const std::size_t length = sizeof lib - 1;
    if (std::strcmp(base, "TAVODB.so") == 0 || std::strcmp(base, lib) == 0)
        return true;
    return std::strncmp(base, lib, length) == 0 && base[length] == '.';
}

inline int VisitLoadedObject(struct dl_phdr_info* info, std::size_t, void* data)
{
    if (info->dlpi_name == nullptr || *info->dlpi_name == '\0' || !IsTavodbLibrary(info->dlpi_name))
        return 0;
    *static_cast<std::string*>(data) = info->dlpi_name;
    return 1;  // found: stop the walk
}

} // namespace detail

// The full path of the loaded libTAVODB.so; empty when it is not loaded.
inline std::filesystem::path LoadedLibraryPath()
{
    std::string found;
    dl_iterate_phdr(&detail::VisitLoadedObject, &found);
    if (found.empty())
        return {};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(found, error);
    return error ? std::filesystem::path(found) : absolute.lexically_normal();
}

#endif

// The error log's path; empty when the library is not loaded.
inline std::filesystem::path ErrorLogPath()
{
    const std::filesystem::path library = LoadedLibraryPath();
    return library.empty() ? library : library.parent_path() / "TAVODB.log";
}

// The bytes of the error log at |path| (UTF-8, CR LF line ends); empty when unreadable.
inline std::string ReadErrorLog(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in)
        bytes << in.rdbuf();
    return bytes.str();
}

} // namespace tavo_host

#endif // TAVODB_EXAMPLES_LOG_LOCATION_H
