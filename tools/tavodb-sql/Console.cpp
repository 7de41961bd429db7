#include "Console.h"

#include "host_text.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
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

std::string ReadAllInput()
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        bytes.append(buffer, got);
        if (got < sizeof buffer)
            break;
    }
    return bytes;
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

bool ReadInputLine(std::wstring& line)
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
            if (!ReadConsoleW(input, buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), &got, nullptr) ||
                got == 0)
                return !line.empty();
            line.append(buffer, got);
            if (line.back() == L'\n')
                break;
        }
        if (line[0] == L'\x1A')  // Ctrl+Z, Enter: the end of input
            return false;
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
            line.pop_back();
        return true;
    }
#endif
    std::string bytes;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        bytes += static_cast<char>(c);
    if (c == EOF && bytes.empty())
        return false;
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    line = tavo_host::FromUtf8(bytes);
    return true;
}

void FlushOut()
{
    std::fflush(stdout);
}

void WriteOut(const std::string& bytes)
{
#ifdef _WIN32
    // A console takes UTF-16 whatever its code page.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) {
        std::fflush(stdout);
        const std::wstring text = tavo_host::FromUtf8(bytes);
        DWORD written = 0;
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void WriteErr(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

} // namespace tavosql
