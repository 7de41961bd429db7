/*
 * Measures a span by taking the clocks at construction and subtracting them in Line(), which
 * changes no state and so can be called repeatedly, each time giving the total so far.
 */
#include "RunTimer.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace tavosql {

namespace {

// The process's user and system time so far, in seconds.
void CpuTimes(double& user, double& system)
{
#ifdef _WIN32
    FILETIME created, exited, kernel, userTime;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &userTime)) {
        const auto seconds = [](const FILETIME& t) {
            // A FILETIME counts 100-nanosecond units in two 32-bit halves, so 10,000,000 of them
            // make one second.
            return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
        };
        user = seconds(userTime);
        system = seconds(kernel);
    }
#else
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
        system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    }
#endif
}

} // namespace

RunTimer::RunTimer() : m_start(std::chrono::steady_clock::now())
{
    CpuTimes(m_user, m_system);
}

std::string RunTimer::Line() const
{
    // Seeded with the start values: if the times cannot be read now, the differences print as
    // zero.
    double user = m_user;
    double system = m_system;
    CpuTimes(user, system);
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "Run Time: real %.3f user %f sys %f\n", real, user - m_user, system - m_system);
    return buffer;
}

} // namespace tavosql
