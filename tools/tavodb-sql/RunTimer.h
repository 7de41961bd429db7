// The times .timer prints: wall clock, and the process's user and system
// time, as the sqlite3 shell gives them.
#ifndef TAVODB_SQL_RUNTIMER_H
#define TAVODB_SQL_RUNTIMER_H

#include <chrono>
#include <string>

namespace tavosql {

class RunTimer
{
public:
    RunTimer();
    // "Run Time: real R user U sys S\n", the seconds since construction.
    std::string Line() const;

private:
    std::chrono::steady_clock::time_point m_start;
    double m_user = 0;
    double m_system = 0;
};

} // namespace tavosql

#endif // TAVODB_SQL_RUNTIMER_H
