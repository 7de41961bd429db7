// The error log as one run of the tool sees it.
#ifndef TAVODB_SQL_RUNLOG_H
#define TAVODB_SQL_RUNLOG_H

#include <cstdint>
#include <filesystem>

namespace tavosql {

// The library's error log, for --log. Every database object empties the log
// and writes its start-up block there, so the log is this run's own when
// this process may write it; otherwise it holds another program's entries
// (a log beside an installed library that only root may write, say), and
// printing it would pass them off as this run's.
class RunLog
{
public:
    RunLog();

    // The size of the log now (0 when there is none): entries written
    // later lie beyond it.
    std::uintmax_t Size() const;

    // Writes the log to standard error under a line naming it. When the log
    // is not this run's own, one line instead says that this run could not
    // write it, and where it is.
    void Print() const;
    // The same for the bytes beyond |from| (a Size() taken before a failure:
    // its entries), without the line naming the log.
    void PrintSince(std::uintmax_t from) const;

private:
    // False (and says so) unless the log is there and this run's own.
    bool Usable() const;

    std::filesystem::path m_path;  // empty: the library is not loaded under its own name
};

} // namespace tavosql

#endif // TAVODB_SQL_RUNLOG_H
