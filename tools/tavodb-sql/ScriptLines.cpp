/*
 * Supplies script text line by line from standard input or an open file, and trims oversized
 * string buffers.
 */
#include "ScriptLines.h"

#include "Console.h"
#include "host_text.h"

namespace tavosql {

void ReleaseLargeBuffer(std::string& buffer)
{
    constexpr std::size_t kLarge = 1 << 20;
    // The copy allocates about what the text needs; 4 MiB of capacity holding 100 bytes shrinks,
    // but holding 2 MiB it stays.
    if (buffer.capacity() > kLarge && buffer.size() < buffer.capacity() / 4)
        std::string(buffer).swap(buffer);
}

bool StandardInputLines::Next(std::string& line)
{
    return ReadScriptLine(line);
}

std::unique_ptr<FileLines> FileLines::Open(const std::wstring& path)
{
#ifdef _WIN32
    std::wstring native = path;
    for (wchar_t& c : native)
        if (c == L'/')
            c = L'\\';
    std::FILE* file = _wfopen(native.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(tavo_host::ToUtf8(path).c_str(), "rb");
#endif
    return file != nullptr ? std::unique_ptr<FileLines>(new FileLines(file)) : nullptr;
}

FileLines::~FileLines()
{
    std::fclose(m_file);
}

bool FileLines::Next(std::string& line)
{
    line.clear();
    char block[4096];
    // A block takes at most 4095 characters, so a 10,000-byte line is joined from three reads.
    while (std::fgets(block, sizeof block, m_file) != nullptr) {
        line += block;
        if (line.back() == '\n')
            return true;
    }
    return !line.empty();
}

} // namespace tavosql
