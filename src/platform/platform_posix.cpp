// POSIX rendering of the platform interface.
//
// Paths go to the system as UTF-8. The loaded module "NAME" is the shared
// object whose file name is libNAME.so (optionally versioned) or NAME.so,
// found among the objects already mapped into the process.
#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace tavodb::platform {

const wchar_t kModuleSeparator = L'/';

namespace {

std::string ToUtf8(const wchar_t* text)
{
    std::string out(Utf8Size(text), '\0');
    EncodeUtf8(text, out.data(), out.size());
    out.pop_back();  // the terminator; std::string keeps its own
    return out;
}

std::wstring ToWide(const char* text)
{
    std::wstring out(WideSize(text), L'\0');
    DecodeUtf8(text, out.data(), out.size());
    out.pop_back();
    return out;
}

// A path for the system: UTF-8, with backslashes read as folder separators.
std::string ToSystemFolder(const std::wstring& path)
{
    std::string out = ToUtf8(path.c_str());
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

bool IsModuleFileName(const char* base, const std::string& name)
{
    const std::string lib = "lib" + name + ".so";
    if (std::strcmp(base, (name + ".so").c_str()) == 0 || std::strcmp(base, lib.c_str()) == 0)
        return true;
    // A versioned file name: libNAME.so.1, libNAME.so.1.2.3
    return std::strncmp(base, lib.c_str(), lib.size()) == 0 && base[lib.size()] == '.';
}

// A path made absolute against the current directory; |path| itself when
// it is absolute already or cannot be resolved.
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

// This library's own file: the name the loader knows it by, and that name
// made absolute. The loader resolved a relative name (dlopen("./lib..."),
// LD_LIBRARY_PATH=.) against the current directory of the moment it loaded
// the library, so it is resolved then, when the library's statics are made,
// and kept for the life of the process (never destroyed: entries written
// from other objects' destructors at exit still need it).
struct OwnFile
{
    std::string loadedAs;
    std::string absolute;
};

const OwnFile* ResolveOwnFile()
{
    static const char anchor = 0;  // any address inside this library
    Dl_info info;
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
        return nullptr;
    return new OwnFile{info.dli_fname, Absolute(info.dli_fname)};
}

const OwnFile* const g_ownFile = ResolveOwnFile();

struct ModuleSearch
{
    std::string name;
    std::string found;
};

int VisitLoadedObject(struct dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    const char* path = info->dlpi_name;
    if (path == nullptr || *path == '\0')
        return 0;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    if (!IsModuleFileName(base, search->name))
        return 0;
    search->found = path;
    return 1;
}

} // namespace

bool FindLoadedModulePath(const std::wstring& name, std::wstring& path)
{
    ModuleSearch search{ToUtf8(name.c_str()), {}};
    if (dl_iterate_phdr(&VisitLoadedObject, &search) == 0)
        return false;
    std::string full = search.found;
    if (full.front() != '/') {
        // A relative load path: this library's own was resolved when it was
        // loaded; another module's only now, as well as can be.
        full = g_ownFile != nullptr && full == g_ownFile->loadedAs ? g_ownFile->absolute : Absolute(full);
    }
    path = ToWide(full.c_str());
    return true;
}

bool QueryExecutablePath(std::wstring& path)
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer[static_cast<std::size_t>(length)] = '\0';
            path = ToWide(buffer.data());
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::size_t FindLastPathSeparator(const std::wstring& path)
{
    const std::size_t backslash = path.rfind(L'\\');
    return backslash != std::wstring::npos ? backslash : path.rfind(L'/');
}

bool PathExists(const std::wstring& path)
{
    struct stat info;
    return stat(ToSystemFolder(path).c_str(), &info) == 0;
}

bool QueryFileIdentity(const std::wstring& path, FileIdentity& identity)
{
    struct stat info;
    if (stat(ToUtf8(path.c_str()).c_str(), &info) != 0)
        return false;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

SavedDirectory::~SavedDirectory()
{
    if (m_nDescriptor >= 0)
        close(m_nDescriptor);
}

bool SavedDirectory::Save()
{
    // O_PATH: a handle on the directory itself, which needs no right to read
    // it and serves a directory that has been deleted as well.
#ifdef O_PATH
    const int descriptor = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    const int descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (descriptor < 0)
        return false;
    if (m_nDescriptor >= 0)
        close(m_nDescriptor);
    m_nDescriptor = descriptor;
    return true;
}

bool SavedDirectory::Restore() const
{
    return m_nDescriptor >= 0 && fchdir(m_nDescriptor) == 0;
}

bool ChangeCurrentDirectory(const std::wstring& dir)
{
    return chdir(ToSystemFolder(dir).c_str()) == 0;
}

bool AbsolutePath(const std::wstring& path, std::wstring& absolute)
{
    if (!path.empty() && path.front() == L'/') {
        absolute = path;
        return true;
    }
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return false;
        buffer.resize(buffer.size() * 2);
    }
    absolute = ToWide(buffer.data());
    if (absolute.empty() || absolute.back() != L'/')
        absolute += L'/';
    absolute += path;
    return true;
}

bool RemoveFile(const std::wstring& path)
{
    return unlink(ToUtf8(path.c_str()).c_str()) == 0;
}

LocalTime ReadLocalTime()
{
    const std::time_t now = std::time(nullptr);
    struct tm parts;
    if (localtime_r(&now, &parts) == nullptr)
        std::memset(&parts, 0, sizeof parts);
    return LocalTime{static_cast<unsigned>(parts.tm_year + 1900), static_cast<unsigned>(parts.tm_mon + 1),
                     static_cast<unsigned>(parts.tm_mday),        static_cast<unsigned>(parts.tm_hour),
                     static_cast<unsigned>(parts.tm_min),         static_cast<unsigned>(parts.tm_sec)};
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes, bool append)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = open(ToUtf8(path.c_str()).c_str(), flags, 0666);
    if (fd < 0)
        return false;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    bool whole = true;
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            whole = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return close(fd) == 0 && whole;
}

std::FILE* OpenFileStream(const wchar_t* path, const char* mode)
{
    return std::fopen(ToUtf8(path).c_str(), mode);
}

bool MeasureFileStream(std::FILE* stream, std::int64_t& size)
{
    if (fseeko(stream, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(stream);
    if (end < 0 || fseeko(stream, 0, SEEK_SET) != 0)
        return false;
    size = static_cast<std::int64_t>(end);
    return true;
}

// ---- Files in pieces -----------------------------------------------------
//
// A file is its descriptor plus one, so that descriptor 0 is no null pointer.

namespace {

void* FileOf(int fd)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
}

int DescriptorOf(void* file)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1);
}

// open(2) of the UTF-8 form of |path|; -1 also when no memory for that form.
int OpenPath(const wchar_t* path, int flags)
{
    const std::unique_ptr<char[]> name(NewEncodedArray(path));
    if (name == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    int fd;
    do
        fd = open(name.get(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void* OpenPieceFileForReading(const wchar_t* path, std::int64_t* size)
{
    const int fd = OpenPath(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return nullptr;
    }
    *size = static_cast<std::int64_t>(status.st_size);
    return FileOf(fd);
}

void* CreatePieceFile(const wchar_t* path)
{
    const int fd = OpenPath(path, O_WRONLY | O_CREAT | O_EXCL);
    return fd < 0 ? nullptr : FileOf(fd);
}

std::int64_t ReadPieceFile(void* file, void* into, std::size_t count)
{
    auto* at = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        // One call reads at most SSIZE_MAX bytes; Linux stops near 2 GiB.
        const std::size_t chunk = std::min<std::size_t>(count - done, std::size_t(1) << 30);
        const ssize_t got = read(DescriptorOf(file), at + done, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;  // the end of the file
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool WritePieceFile(void* file, const void* from, std::size_t count)
{
    const auto* at = static_cast<const char*>(from);
    while (count > 0) {
        const std::size_t chunk = std::min<std::size_t>(count, std::size_t(1) << 30);
        const ssize_t written = write(DescriptorOf(file), at, chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ClosePieceFile(void* file)
{
    // Linux releases the descriptor also when close fails (EINTR included):
    // it is never closed twice.
    return close(DescriptorOf(file)) == 0;
}

bool ReplacePieceFile(const wchar_t* from, const wchar_t* to)
{
    const std::unique_ptr<char[]> source(NewEncodedArray(from));
    const std::unique_ptr<char[]> target(NewEncodedArray(to));
    return source != nullptr && target != nullptr && rename(source.get(), target.get()) == 0;
}

bool RemovePieceFile(const wchar_t* path)
{
    const std::unique_ptr<char[]> name(NewEncodedArray(path));
    return name != nullptr && unlink(name.get()) == 0;
}

const PieceFileCalls kSystemPieceFiles = {OpenPieceFileForReading, CreatePieceFile, ReadPieceFile, WritePieceFile,
                                          ClosePieceFile,          ReplacePieceFile, RemovePieceFile};

} // namespace

const PieceFileCalls& SystemPieceFiles()
{
    return kSystemPieceFiles;
}

} // namespace tavodb::platform
