/*
 * Runs a program to its end with its standard streams redirected to files, and keeps expected
 * answers in a tab-separated text record. RunTool writes the input file first, starts the program
 * through CreateProcessW or through fork and execv, waits for it, and only then reads both output
 * files back. ShellRecord loads its file on construction; Check then either compares an answer
 * with what was loaded or collects a new line, and collected lines reach the disk only through
 * Save.
 */
#include "ToolRunner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace tavotest {

ToolRun RunTool(const fs::path& program, const fs::path& folder, const std::vector<std::wstring>& args,
                const std::string& input, const fs::path& io)
{
    const fs::path in = io / "in.txt";
    const fs::path out = io / "out.txt";
    const fs::path err = io / "err.txt";
    WriteBytes(in, input);
    ToolRun run;
#ifdef _WIN32
    HANDLE inStream = OpenInheritedStream(in, false);
    HANDLE outStream = OpenInheritedStream(out, true);
    HANDLE errStream = OpenInheritedStream(err, true);
    HANDLE process = StartProcess(program, folder, args, inStream, outStream, errStream);
    // The started program holds its own inherited copies, so these can be closed before the wait.
    CloseHandle(inStream);
    CloseHandle(outStream);
    CloseHandle(errStream);
    if (process != nullptr) {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 255;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        run.status = static_cast<int>(code);
    }
#else
    std::vector<std::string> words = {program.u8string()};
    for (const std::wstring& arg : args)
        words.push_back(Utf8(arg));
    // The pointers lead into the strings of words, so words must not change between here and
    // execv.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string where = folder.u8string();
    const std::string inName = in.u8string();
    const std::string outName = out.u8string();
    const std::string errName = err.u8string();
    // Every string is built before the fork: in a process with several threads, the child may call
    // only async-signal-safe functions, which rules out allocating.
    const pid_t pid = fork();
    if (pid == 0) {
        // The files are opened before chdir, so a relative io path means the same folder here as
        // in the parent's reads below. A relative program path, by contrast, is resolved from the
        // new folder.
        const int inFd = open(inName.c_str(), O_RDONLY);
        const int outFd = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(where.c_str()) != 0 || inFd < 0 || outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 ||
            dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process; the caller sees status 127.
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << program.u8string();
    } else {
        int status = 0;
        // A signal can interrupt the wait before the program has ended, so EINTR means wait again.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A program that returns 3 gives 3; one killed by a signal has no exit status and gives
        // -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
#endif
    run.out = ReadBytes(out);
    run.err = ReadBytes(err);
    return run;
}

#ifdef _WIN32
void* OpenInheritedStream(const fs::path& path, bool write)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void* StartProcess(const fs::path& program, const fs::path& folder, const std::vector<std::wstring>& args,
                   void* in, void* out, void* err)
{
    std::wstring command = QuoteForCommandLine(program.wstring());
    for (const std::wstring& arg : args)
        command += L" " + QuoteForCommandLine(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const auto start = [&] {
        // With no application name given, the program is taken from the first quoted word of the
        // command line. CreateProcessW may write to that buffer, hence data() of a non-const
        // string. The first TRUE lets the stream handles be inherited.
        return CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              folder.wstring().c_str(), &startup, &process) != 0;
    };
    // When CreateProcessW fails no process was made, so the program never
    // ran: Wine refuses a start now and then on a loaded machine. Such a
    // start is tried once more; a program that ran is never run again.
    bool started = start();
    if (!started) {
        // Read before anything is printed, since later calls may overwrite the thread's last
        // error.
        const DWORD why = GetLastError();
        std::cout << "cannot start " << program.u8string() << " (error " << why
                  << "; it never ran): starting it once more" << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        started = start();
    }
    if (!started) {
        const DWORD why = GetLastError();
        ADD_FAILURE() << "cannot start " << program.u8string() << " (error " << why << "), also the second time";
        return nullptr;
    }
    // The caller owns the returned process handle and must close it.
    CloseHandle(process.hThread);
    return process.hProcess;
}
#endif

fs::path FindSqlite3Shell()
{
#ifndef _WIN32
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    std::size_t begin = 0;
    // For "/a::/b" the folders start at 0, 3 and 4; the middle one is empty and is skipped below.
    // The last pass sets begin to size + 1, which ends the loop.
    while (begin <= folders.size()) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const fs::path candidate = fs::path(folders.substr(begin, end - begin)) / "sqlite3";
        if (end > begin && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
#endif
    return {};
}

ShellRecord::ShellRecord(fs::path file, std::string heading, Codec encode, Codec decode)
    : m_file(std::move(file)), m_heading(std::move(heading)), m_encode(encode)
{
    const std::string text = ReadBytes(m_file);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        // The first tab ends the name, so later tabs stay in the answer. Lines without a tab or
        // starting with '#', such as a '#' heading, are ignored; a repeated name keeps its last
        // answer.
        if (tab != std::string::npos && line[0] != '#')
            m_recorded[line.substr(0, tab)] = decode(line.substr(tab + 1));
        start = end + 1;
    }
}

void ShellRecord::Check(const std::string& name, const std::string& answer)
{
    // While recording, nothing is compared, and the new lines do not enter m_recorded.
    if (std::getenv("TAVODB_SQL_RECORD") != nullptr) {
        m_lines += name + "\t" + m_encode(answer) + "\n";
        return;
    }
    const auto recorded = m_recorded.find(name);
    // A case missing from the record fails just as a differing answer does.
    if (recorded == m_recorded.end() || recorded->second != answer)
        ADD_FAILURE() << name << ": the record differs from the sqlite3 shell (TAVODB_SQL_RECORD=1 renews it)";
}

bool ShellRecord::Recorded(const std::string& name, std::string& answer) const
{
    const auto recorded = m_recorded.find(name);
    if (recorded == m_recorded.end())
        return false;
    answer = recorded->second;
    return true;
}

void ShellRecord::Save() const
{
    // Without collected lines the existing record is left alone; otherwise it is replaced whole,
    // so cases not checked in this run drop out.
    if (!m_lines.empty())
        WriteBytes(m_file, m_heading + "\n" + m_lines);
}

} // namespace tavotest
