// A command-line program of the build run to its end: its standard input
// from a text, its standard output and error caught as bytes.
#ifndef TAVODB_TESTS_TOOLRUNNER_H
#define TAVODB_TESTS_TOOLRUNNER_H

#include "TestSupport.h"

#include <map>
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

// The sqlite3 shell's answers to a test's named cases, kept in a record file
// for machines without the shell (Windows): a line per case, its name, a
// tab, the answer as |encode| writes it. Where the shell is installed its
// answer counts, and the record must agree with it; with TAVODB_SQL_RECORD
// set the record is written anew instead.
class ShellRecord
{
public:
    using Codec = std::string (*)(const std::string&);
    // |heading|: the record's first line, a comment.
    ShellRecord(fs::path file, std::string heading, Codec encode, Codec decode);

    // The answer to case |name| into |answer|: |fromShell|'s with the shell
    // installed, else the record's; false when neither has one.
    template <typename FromShell>
    bool Answer(const std::string& name, bool haveShell, FromShell fromShell, std::string& answer)
    {
        if (haveShell) {
            answer = fromShell();
            Check(name, answer);
            return true;
        }
        return Recorded(name, answer);
    }

    // Writes the record when answers were taken for it.
    void Save() const;

private:
    void Check(const std::string& name, const std::string& answer);
    bool Recorded(const std::string& name, std::string& answer) const;

    fs::path m_file;
    std::string m_heading;
    Codec m_encode;
    std::map<std::string, std::string> m_recorded;
    std::string m_lines;  // what is written anew
};

} // namespace tavotest

#endif // TAVODB_TESTS_TOOLRUNNER_H
