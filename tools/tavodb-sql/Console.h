// Standard input, output and error as bytes.
#ifndef TAVODB_SQL_CONSOLE_H
#define TAVODB_SQL_CONSOLE_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tavosql {

// Puts the three standard streams in binary mode (Windows: no CR LF
// translation; the console shows UTF-8). Called once, first.
void PrepareStreams();

// The next line of standard input as bytes, with its line break (the last
// line of the input may have none); false at the end of input. Read in large
// blocks: for statements that do not come from a terminal.
bool ReadScriptLine(std::string& line);

// True when standard input is a terminal (on Windows, a console).
bool InputIsTerminal();

// What reading a line of the shell gave.
enum class LineRead { Line, End, Interrupted };

// The next line of standard input without its line break (and CR), as wide
// text; End at the end of input; Interrupted when a Ctrl+C caught by the
// shell (see InterruptKey) ended the read, the part read dropped. A console
// on Windows is read as UTF-16, through its own line editing and history;
// anything else as UTF-8.
LineRead ReadInputLine(std::wstring& line);

// Writes |bytes| to standard output / standard error as they are.
void WriteOut(const std::string& bytes);
void FlushOut();
// True once writing standard output has failed (a closed pipe, a full
// disk): nothing more can reach it, and the run ends.
bool OutputFailed();
// Says on standard error why standard output failed; nothing for a pipe
// whose reader has gone (the way `| head` ends a run).
void ReportOutputFailure();
void WriteErr(const std::string& bytes);
// Writes "tavodb-sql: ", |message| and a line break to standard error.
void ReportLine(const std::string& message);

// While it lives, a thread flushes what WriteOut left in standard output's
// buffer within a tenth of a second: rows of a slow query reach a pipe as
// they come, without a flush per row. Flushes once more when it ends.
class BackgroundFlush
{
public:
    BackgroundFlush();
    ~BackgroundFlush();
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once the rest is made
};

} // namespace tavosql

#endif // TAVODB_SQL_CONSOLE_H
