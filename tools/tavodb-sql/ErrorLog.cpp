#include "ErrorLog.h"

#include "log_location.h"

#include <cstdlib>
#include <system_error>

namespace tavosql {

std::uintmax_t LogSize(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uintmax_t size = path.empty() ? 0 : std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

LogEntry LastEntryAfter(const std::filesystem::path& path, std::uintmax_t offset)
{
    // An entry: "Time: ", "ID  : ", "SQL : " (any number of lines), "MSG : ",
    // then 46 asterisks; lines end with CR LF. The SQL text comes before the
    // message, so the last "MSG : " line before the closing line is the one.
    LogEntry entry;
    if (path.empty())
        return entry;
    const std::string bytes = tavo_host::ReadErrorLog(path);
    if (offset > bytes.size())
        return entry;
    const std::string tail = bytes.substr(static_cast<std::size_t>(offset));
    const std::string closing = "\r\n" + std::string(46, '*') + "\r\n";
    const std::size_t end = tail.rfind(closing);
    if (end == std::string::npos)
        return entry;
    // The entry begins where the one before it closed (or where the log
    // stood at |offset|, which is an entry boundary).
    const std::size_t previous = end == 0 ? std::string::npos : tail.rfind(closing, end - 1);
    const std::size_t start = previous == std::string::npos ? 0 : previous + closing.size();
    if (tail.compare(start, 6, "Time: ") != 0)
        return entry;
    const std::size_t id = tail.find("\r\nID  : ", start);
    const std::size_t msg = tail.rfind("\r\nMSG : ", end);
    if (msg == std::string::npos || msg < start)
        return entry;
    entry.found = true;
    entry.message = tail.substr(msg + 8, end - (msg + 8));
    if (id != std::string::npos && id < msg)
        entry.code = std::strtol(tail.c_str() + id + 8, nullptr, 10);
    return entry;
}

} // namespace tavosql
