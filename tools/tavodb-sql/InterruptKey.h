// Ctrl+C in the interactive shell: it stops the running statement through
// the library's Interrupt(), and drops a half-typed one.
#ifndef TAVODB_SQL_INTERRUPTKEY_H
#define TAVODB_SQL_INTERRUPTKEY_H

#include "TAVODB.h"

#include <atomic>
#include <thread>

namespace tavosql {

// While it lives, Ctrl+C no longer ends the program:
//  - while a statement runs (between StatementBegins and StatementEnds),
//    it calls |db|.Interrupt(), and the statement fails with "interrupted";
//    pressed three times in one statement (one that does not stop, say a
//    wait for a lock), it ends the program after all (exit status 130);
//  - while a line is read (between LineBegins and LineEnds), the reading
//    call returns early (POSIX: its read fails with EINTR; Windows: the
//    console read is aborted), and Pressed() says why. Outside those calls
//    an interrupted system call is restarted (SA_RESTART), so that no write
//    of the rows fails for a key press.
// POSIX: the signal handler only sets a flag and writes a byte to a pipe (no
// lock, nothing but async-signal-safe calls); a thread of its own reads the
// pipe and calls Interrupt(). Windows: the console runs its control handler
// in a thread of its own, which calls Interrupt() itself.
class InterruptKey
{
public:
    explicit InterruptKey(CTAVODBOperation& db);
    ~InterruptKey();
    InterruptKey(const InterruptKey&) = delete;
    InterruptKey& operator=(const InterruptKey&) = delete;

    void StatementBegins();
    void StatementEnds();
    void LineBegins();
    void LineEnds();

    // Ctrl+C was pressed since the last Clear().
    static bool Pressed();
    static void Clear();

    // Called for each press, outside any signal handler.
    void OnPress();

private:
    CTAVODBOperation& m_db;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_pressesInStatement{0};
#ifndef _WIN32
    void Watch();
    void Handle(bool restart);
    int m_pipe[2] = {-1, -1};
    std::thread m_watcher;
#endif
};

} // namespace tavosql

#endif // TAVODB_SQL_INTERRUPTKEY_H
