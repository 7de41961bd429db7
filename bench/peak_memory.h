// The peak resident memory of one call, as the memory benchmarks measure it
// in a child process of their own (Linux: /proc/self).
#ifndef TAVODB_BENCH_PEAK_MEMORY_H
#define TAVODB_BENCH_PEAK_MEMORY_H

#include "compare_support.h"

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace compare {

// A "Name:   123 kB" line of /proc/self/status, in bytes.
inline std::size_t StatusBytes(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(prefix.size()))) * 1024;
    }
    return 0;
}

// Sets the peak resident size back to the current one; false where the
// kernel does not offer it.
inline bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The path of this program, to start it again as a child.
inline std::string Self()
{
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    Check(length > 0, "cannot find this program");
    return std::string(path.data(), static_cast<std::size_t>(length));
}

} // namespace compare

#endif // TAVODB_BENCH_PEAK_MEMORY_H
