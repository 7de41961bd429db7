#include "Console.h"

#include "ScriptLines.h"
#include "host_text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace tavosql {

void PrepareStreams()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    tavo_host::UseUtf8Console();
}

bool ReadScriptLine(std::string& line)
{
    static std::string buffered;
    static std::size_t start = 0;
    static bool ended = false;
    // Where the search for the next '\n' goes on: everything from start up
    // to here holds none, so each byte is searched once and a long line
    // costs linear time.
    std::size_t searched = start;
    line.clear();
    for (;;) {
        const std::size_t end = buffered.find('\n', searched);
        if (end != std::string::npos) {
            if (start == 0 && end + 1 == buffered.size()) {
                // The line is all that was read (a long line ends a block
                // so): handed over whole, not copied.
                line.swap(buffered);
                buffered.clear();
                ReleaseLargeBuffer(buffered);
                start = 0;
                return true;
            }
            line.assign(buffered, start, end + 1 - start);
            start = end + 1;
            return true;
        }
        if (ended) {
            line.assign(buffered, start, std::string::npos);
            buffered.clear();
            ReleaseLargeBuffer(buffered);
            start = 0;
            return !line.empty();
        }
        buffered.erase(0, start);
        start = 0;
        searched = buffered.size();
        // What the input holds now, not a full block: statements run as
        // their lines arrive through a pipe.
        char block[65536];
#ifdef _WIN32
        const int got = _read(0, block, sizeof block);
#else
        ssize_t got = 0;
        do
            got = read(STDIN_FILENO, block, sizeof block);
        while (got < 0 && errno == EINTR);
#endif
        if (got > 0)
            buffered.append(block, static_cast<std::size_t>(got));
        ended = got <= 0;
    }
}

bool InputIsTerminal()
{
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

LineRead ReadInputLine(std::wstring& line)
{
    line.clear();
#ifdef _WIN32
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        // The console's own line editing; the line comes back ended by CR LF.
        wchar_t buffer[1024];
        for (;;) {
            DWORD got = 0;
            SetLastError(ERROR_SUCCESS);
            const BOOL read =
                ReadConsoleW(input, buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), &got, nullptr);
            // Ctrl+C aborts the read (the control handler runs meanwhile).
            if (GetLastError() == ERROR_OPERATION_ABORTED) {
                line.clear();
                return LineRead::Interrupted;
            }
            if (!read || got == 0)
                return line.empty() ? LineRead::End : LineRead::Line;
            line.append(buffer, got);
            if (line.back() == L'\n')
                break;
        }
        if (line[0] == L'\x1A')  // Ctrl+Z, Enter: the end of input
            return LineRead::End;
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
            line.pop_back();
        return LineRead::Line;
    }
#endif
    std::string bytes;
    int c = 0;
    for (;;) {
        c = std::getchar();
        if (c == '\n')
            break;
        if (c == EOF) {
            if (std::ferror(stdin) && errno == EINTR) {
                // A read that a caught Ctrl+C ended: the line is dropped.
                std::clearerr(stdin);
                return LineRead::Interrupted;
            }
            if (bytes.empty())
                return LineRead::End;
            break;
        }
        bytes += static_cast<char>(c);
    }
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    line = tavo_host::FromUtf8(bytes);
    return LineRead::Line;
}

namespace {

// Set when bytes wait in standard output's buffer; the background flush
// clears it.
std::atomic<bool> g_pending{false};
// The errno of the first failed write to standard output; 0 while none failed.
std::atomic<int> g_outputError{0};

void OutputFailedWith(int error)
{
#ifdef _WIN32
    // The C library says EINVAL for a pipe whose reader has gone; the system
    // says which it was.
    const DWORD cause = GetLastError();
    if (cause == ERROR_NO_DATA || cause == ERROR_BROKEN_PIPE)
        error = EPIPE;
#endif
    int none = 0;
    g_outputError.compare_exchange_strong(none, error != 0 ? error : EIO);
}

#ifdef _WIN32
bool OutputIsConsole()
{
    static const bool console = [] {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    }();
    return console;
}
#endif

} // namespace

void FlushOut()
{
    g_pending.store(false, std::memory_order_relaxed);
    if (std::fflush(stdout) != 0)
        OutputFailedWith(errno);
}

bool OutputFailed()
{
    return g_outputError.load(std::memory_order_relaxed) != 0;
}

void ReportOutputFailure()
{
    const int error = g_outputError.load();
    if (error != 0 && error != EPIPE)
        ReportLine(std::string("cannot write standard output: ") + std::strerror(error));
}

void WriteOut(const std::string& bytes)
{
#ifdef _WIN32
    // A console takes UTF-16 whatever its code page.
    if (OutputIsConsole()) {
        std::fflush(stdout);
        const std::wstring text = tavo_host::FromUtf8(bytes);
        DWORD written = 0;
        if (!WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                           nullptr))
            OutputFailedWith(EIO);
        return;
    }
#endif
    // One call per piece: the C library's lock keeps a flush from the
    // background thread out of its middle.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        OutputFailedWith(errno);
    g_pending.store(true, std::memory_order_relaxed);
}

BackgroundFlush::BackgroundFlush() : m_thread([this] { Run(); }) {}

BackgroundFlush::~BackgroundFlush()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    FlushOut();
}

void BackgroundFlush::Run()
{
#ifndef _WIN32
    // Ctrl+C, where the shell catches it, belongs to the thread that reads lines.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
#endif
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_wake.wait_for(lock, std::chrono::milliseconds(100));
        if (g_pending.exchange(false, std::memory_order_relaxed) && std::fflush(stdout) != 0)
            OutputFailedWith(errno);
    }
}

void WriteErr(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

void ReportLine(const std::string& message)
{
    WriteErr("tavodb-sql: " + message + "\n");
}

} // namespace tavosql
