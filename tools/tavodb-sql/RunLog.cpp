/*
 * Shows the library's error log on standard error, whole or from a given offset. Both printing
 * methods first ask Usable, which reports the reason itself when it refuses, so they just return.
 */
#include "RunLog.h"

#include "Console.h"
#include "host_text.h"
#include "log_location.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavosql {

namespace {

// A path as UTF-8 text.
std::string PathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    return tavo_host::ToUtf8(path.wstring());
#else
    return path.string();  // the bytes the system knows, UTF-8 by convention
#endif
}

// True when this process may write the file at |path|. It is opened for
// appending and closed again: nothing is created or written.
bool Writable(const std::filesystem::path& path)
{
#ifdef _WIN32
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
#else
    // Without O_CREAT a missing file fails here instead of appearing. O_NONBLOCK keeps the open
    // from waiting if the path is a FIFO without a reader, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    close(file);
    return true;
#endif
}

} // namespace

RunLog::RunLog() : m_path(tavo_host::ErrorLogPath()) {}

std::uintmax_t RunLog::Size() const
{
    std::error_code error;
    // The overload with an error code does not throw; on failure it returns the largest value,
    // which the next line turns into 0.
    const std::uintmax_t size = m_path.empty() ? 0 : std::filesystem::file_size(m_path, error);
    return error ? 0 : size;
}

bool RunLog::Usable() const
{
    if (m_path.empty()) {
        ReportLine("no error log: the TAVODB library is not loaded under its own name");
        return false;
    }
    if (!Writable(m_path)) {
        ReportLine("this run could not write the error log " + PathText(m_path) +
                   ", so it holds no entry of this run");
        return false;
    }
    return true;
}

void RunLog::Print() const
{
    if (!Usable())
        return;
    const std::string log = tavo_host::ReadErrorLog(m_path);
    if (log.empty()) {
        ReportLine("the error log " + PathText(m_path) + " cannot be read");
        return;
    }
    WriteErr("tavodb-sql: error log " + PathText(m_path) + ":\n");
    WriteErr(log);
}

void RunLog::PrintSince(std::uintmax_t from) const
{
    if (!Usable())
        return;
    const std::string log = tavo_host::ReadErrorLog(m_path);
    // With from at 120 and a log of 150 bytes, the last 30 are written. An offset at or past the
    // end writes nothing; past it, substr would throw.
    if (from < log.size())
        WriteErr(log.substr(static_cast<std::size_t>(from)));
}

} // namespace tavosql
