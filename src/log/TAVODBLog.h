// The process-wide error log: a text file beside the loaded library module.
//
// Format (UTF-8, no byte-order mark, CR LF after every line): one start-up
// block of four lines, written by every construction of a database object,
// which empties the file; then five-line entries, one per logged failure.
// A NUL character inside a text is written as U+2400, so that every entry
// keeps its five whole lines.
// Each block and each entry is built in memory and written by one open,
// write and close of the file, under a lock, so entries never mix.
#ifndef TAVODB_LOG_TAVODBLOG_H
#define TAVODB_LOG_TAVODBLOG_H

#include <cstdint>
#include <mutex>
#include <string>

class CTAVODBLog
{
public:
    // The one log object of the process, created on first use.
    static CTAVODBLog& GetInstance();

    // Names the log after |moduleName| (the name is kept even when nothing
    // can be written), then empties the file and writes the start-up block.
    // False when the executable's path, the module or the file is not there.
    bool WriteStartupBlock(const std::wstring& moduleName);

    // Appends one entry. Writes nothing before the log has been named.
    bool WriteEntry(std::int32_t code, const std::wstring& sql, const std::wstring& message);

    // The log file's path: the folder of the loaded module |moduleName|, then
    // |moduleName| and ".log"; empty when no such module is loaded.
    static std::wstring GetLogPath(const std::wstring& moduleName);

private:
    CTAVODBLog() = default;
    // The writers' work, with the lock held.
    bool WriteStartupBlockLocked();
    bool WriteEntryLocked(std::int32_t code, const std::wstring& sql, const std::wstring& message);

    std::mutex m_mutex;
    std::wstring m_strModuleName;
};

#endif // TAVODB_LOG_TAVODBLOG_H
