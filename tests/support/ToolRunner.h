// A command-line program of the build run to its end: its standard input
// from a text, its standard output and error caught as bytes.
#ifndef TAVODB_TESTS_TOOLRUNNER_H
#define TAVODB_TESTS_TOOLRUNNER_H

#include "TestSupport.h"

#include <string>
#include <vector>

namespace tavotest {

struct ToolRun
{
    int status = -1;  // the exit status; -1 when it did not exit on its own or could not start
    std::string out;
    std::string err;
};

// Runs |program| with |args| in |folder|, |input| on its standard input;
// the streams pass through files in |io|. Under Wine, a start that
// CreateProcessW refused (the program never ran) is tried once more, and
// the test's output says so.
ToolRun RunTool(const fs::path& program, const fs::path& folder, const std::vector<std::wstring>& args,
                const std::string& input, const fs::path& io);

#ifdef _WIN32
// A file opened as an inheritable HANDLE (returned as void*) for a started
// program's standard stream: read, or written from empty.
void* OpenInheritedStream(const fs::path& path, bool write);

// Starts |program| with |args| in |folder| with CreateProcessW, its standard
// streams on the inheritable handles |in|, |out| and |err|. A start that
// CreateProcessW refused (no process was made, so the program never ran) is
// tried once more, and the test's output says so. The process's HANDLE (its
// thread's closed), or null after a test failure.
void* StartProcess(const fs::path& program, const fs::path& folder, const std::vector<std::wstring>& args,
                   void* in, void* out, void* err);
#endif

// The sqlite3 shell, where it is installed (POSIX, on the search path);
// empty otherwise.
fs::path FindSqlite3Shell();

} // namespace tavotest

#endif // TAVODB_TESTS_TOOLRUNNER_H
