#include "InterruptKey.h"

#include <cstdlib>

// The console's Ctrl+C handler on Windows, a signal handler elsewhere; the
// Windows branch needs no <csignal>, which Wine's C runtime headers do not
// complete for the MSVC ABI (no sig_atomic_t).
#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace tavosql {

namespace {

const char kLeaving[] = "\ntavodb-sql: interrupted three times: leaving\n";
constexpr int kPressesToLeave = 3;
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as a shell reports a Ctrl+C

std::atomic<bool> g_pressed{false};
InterruptKey* g_key = nullptr;  // the one that lives

#ifdef _WIN32

BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT)
        return FALSE;  // Ctrl+Break, closing the console: as by default
    g_pressed.store(true);
    if (g_key != nullptr)
        g_key->OnPress();
    return TRUE;
}

#else

int g_writeEnd = -1;

// Only what a signal handler may do: a flag, and a byte to the pipe.
extern "C" void OnSigint(int)
{
    const int saved = errno;
    g_pressed.store(true);
    const char press = 'c';
    if (g_writeEnd >= 0 && write(g_writeEnd, &press, 1) < 0) {
        // a full pipe holds presses enough
    }
    errno = saved;
}

struct sigaction g_previous;

#endif

} // namespace

InterruptKey::InterruptKey(CTAVODBOperation& db) : m_db(db)
{
    g_key = this;
    g_pressed.store(false);
#ifdef _WIN32
    SetConsoleCtrlHandler(OnControl, TRUE);
#else
    if (pipe(m_pipe) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;  // Ctrl+C keeps its usual effect
    }
    for (const int end : m_pipe)
        fcntl(end, F_SETFD, FD_CLOEXEC);
    fcntl(m_pipe[1], F_SETFL, fcntl(m_pipe[1], F_GETFL) | O_NONBLOCK);
    g_writeEnd = m_pipe[1];
    m_watcher = std::thread([this] { Watch(); });
    sigaction(SIGINT, nullptr, &g_previous);
    Handle(true);
#endif
}

#ifndef _WIN32

void InterruptKey::Handle(bool restart)
{
    if (m_pipe[1] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    sigaction(SIGINT, &action, nullptr);
}

#endif

InterruptKey::~InterruptKey()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(OnControl, FALSE);
#else
    if (m_pipe[1] >= 0) {
        sigaction(SIGINT, &g_previous, nullptr);
        g_writeEnd = -1;
        const char stop = 'q';
        while (write(m_pipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_watcher.join();
        close(m_pipe[0]);
        close(m_pipe[1]);
    }
#endif
    g_key = nullptr;
}

void InterruptKey::StatementBegins()
{
    m_pressesInStatement.store(0);
    m_running.store(true);
}

void InterruptKey::StatementEnds()
{
    m_running.store(false);
}

void InterruptKey::LineBegins()
{
    Clear();
#ifndef _WIN32
    Handle(false);
#endif
}

void InterruptKey::LineEnds()
{
#ifndef _WIN32
    Handle(true);
#endif
}

bool InterruptKey::Pressed()
{
    return g_pressed.load();
}

void InterruptKey::Clear()
{
    g_pressed.store(false);
}

void InterruptKey::OnPress()
{
    if (!m_running.load())
        return;  // a line being read: its reader sees Pressed()
    m_db.Interrupt();
    if (++m_pressesInStatement >= kPressesToLeave) {
#ifdef _WIN32
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), kLeaving, sizeof kLeaving - 1, &written, nullptr);
        ExitProcess(kExitInterrupted);
#else
        if (write(STDERR_FILENO, kLeaving, sizeof kLeaving - 1) < 0) {
            // leaving all the same
        }
        _exit(kExitInterrupted);
#endif
    }
}

#ifndef _WIN32

void InterruptKey::Watch()
{
    // The signal goes to the thread that reads lines, whose read it ends.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    for (;;) {
        char byte = 0;
        const ssize_t got = read(m_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == 'q')
            return;
        OnPress();
    }
}

#endif

} // namespace tavosql
