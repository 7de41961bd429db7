// Reading back what the library wrote to its error log.
#ifndef TAVODB_SQL_ERRORLOG_H
#define TAVODB_SQL_ERRORLOG_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavosql {

struct LogEntry
{
    bool found = false;
    long code = 0;
    std::string message;  // the entry's "MSG : " text, UTF-8
};

// The size of the log at |path| now (0 when there is none): entries written
// later lie beyond it.
std::uintmax_t LogSize(const std::filesystem::path& path);

// The last entry that begins at or after byte |offset| of the log at |path|.
LogEntry LastEntryAfter(const std::filesystem::path& path, std::uintmax_t offset);

} // namespace tavosql

#endif // TAVODB_SQL_ERRORLOG_H
