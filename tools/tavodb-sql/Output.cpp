/*
 * Routes result bytes to one open file or, while g_file is null, to standard output. The state is
 * shared by the whole program, and CloseFile is the one place that resets it, so a new target, a
 * failed write and the end of .once all go through it.
 */
#include "Output.h"

#include "Console.h"
#include "host_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavosql {

namespace {

std::FILE* g_file = nullptr;
std::string g_name;
bool g_once = false;
bool g_armed = false;  // .once's file has received the command that opened it

void CloseFile()
{
    if (g_file != nullptr) {
        // fclose writes out what is still buffered, so a full disk may show only here; the name is
        // cleared after the report that needs it.
        if (std::fclose(g_file) != 0)
            ReportLine("cannot write " + g_name + ": " + std::strerror(errno));
        g_file = nullptr;
    }
    g_name.clear();
    g_once = false;
    g_armed = false;
}

} // namespace

void WriteResult(const std::string& bytes)
{
    if (g_file == nullptr) {
        WriteOut(bytes);
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), g_file) != bytes.size() && !bytes.empty()) {
        ReportLine("cannot write " + g_name + ": " + std::strerror(errno));
        // Later results go to standard output; the failed bytes are not written again.
        CloseFile();
    }
}

bool OutputToFile(const std::wstring& path, bool once, std::string& error)
{
    // Closed before the open, so reopening the same path cannot empty it ahead of old buffered
    // rows.
    CloseFile();
    FlushOut();
#ifdef _WIN32
    std::wstring native = path;
    for (wchar_t& c : native)
        if (c == L'/')
            c = L'\\';
    std::FILE* file = _wfopen(native.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(tavo_host::ToUtf8(path).c_str(), "wb");
#endif
    if (file == nullptr) {
        error = "cannot open \"" + tavo_host::ToUtf8(path) + "\": " + std::strerror(errno);
        return false;
    }
    g_file = file;
    g_name = tavo_host::ToUtf8(path);
    g_once = once;
    return true;
}

void OutputToStandardOutput()
{
    CloseFile();
}

// For .once, the first call arms the file and the second, after the next statement, closes it.
void EndOnce()
{
    if (!g_once)
        return;
    // The .once command itself ends first: its file waits for the next one.
    if (!g_armed) {
        g_armed = true;
        return;
    }
    CloseFile();
}

std::string OutputName()
{
    return g_file == nullptr ? "stdout" : g_name;
}

void FlushResults()
{
    if (g_file != nullptr)
        std::fflush(g_file);
    else
        FlushOut();
}

} // namespace tavosql
