#include "ToolRunner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace tavotest {

namespace {

#ifdef _WIN32
HANDLE OpenInherited(const fs::path& path, bool write)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One attempt; false when CreateProcessW refused to start the program.
bool Start(const fs::path& program, const fs::path& folder, const std::vector<std::wstring>& args,
           const fs::path& in, const fs::path& out, const fs::path& err, int& status)
{
    std::wstring command = QuoteForCommandLine(program.wstring());
    for (const std::wstring& arg : args)
        command += L" " + QuoteForCommandLine(arg);
    HANDLE input = OpenInherited(in, false);
    HANDLE output = OpenInherited(out, true);
    HANDLE error = OpenInherited(err, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.wstring().c_str(), &startup, &process) != 0;
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    if (!started)
        return false;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    status = static_cast<int>(code);
    return true;
}
#endif

} // namespace

ToolRun RunTool(const fs::path& program, const fs::path& folder, const std::vector<std::wstring>& args,
                const std::string& input, const fs::path& io)
{
    const fs::path in = io / "in.txt";
    const fs::path out = io / "out.txt";
    const fs::path err = io / "err.txt";
    WriteBytes(in, input);
    ToolRun run;
#ifdef _WIN32
    if (!Start(program, folder, args, in, out, err, run.status)) {
        std::cout << "CreateProcessW could not start " << program.u8string() << " (error " << GetLastError()
                  << "): starting it once more" << std::endl;
        if (!Start(program, folder, args, in, out, err, run.status))
            ADD_FAILURE() << "cannot start " << program.u8string();
    }
#else
    std::vector<std::string> words = {program.u8string()};
    for (const std::wstring& arg : args)
        words.push_back(Utf8(arg));
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string where = folder.u8string();
    const std::string inName = in.u8string();
    const std::string outName = out.u8string();
    const std::string errName = err.u8string();
    const pid_t pid = fork();
    if (pid == 0) {
        const int inFd = open(inName.c_str(), O_RDONLY);
        const int outFd = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(where.c_str()) != 0 || inFd < 0 || outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 ||
            dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << program.u8string();
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
#endif
    run.out = ReadBytes(out);
    run.err = ReadBytes(err);
    return run;
}

fs::path FindSqlite3Shell()
{
#ifndef _WIN32
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    std::size_t begin = 0;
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

} // namespace tavotest
