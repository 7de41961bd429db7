/*
 * Turns cells and wide strings into the UTF-8 bytes that modes write, and measures or escapes such
 * bytes. AppendShown passes text through AppendUtf8 but copies blob bytes unconverted. Nothing is
 * kept between calls; the appending functions add to whatever the caller's string already holds.
 */
#include "ModeText.h"

#include "host_text.h"

#include <cstdio>
#include <cstring>

namespace tavosql {

void AppendUtf8(std::string& out, std::wstring_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned long>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // NextCodePoint must advance i, as the loop has no step of its own.
            tavo_host::AppendUtf8(out, tavo_host::NextCodePoint(text, i));
        }
    }
}

bool AppendShown(std::string& out, const TAVO::Cell& cell, const std::string& nullText)
{
    switch (cell.type) {
    case TAVO::ValueType::Null:
        out += nullText;
        return false;
    case TAVO::ValueType::Text: {
        const std::wstring_view text(cell.text, cell.size);
        // Without a NUL, find gives npos and substr keeps the whole text.
        AppendUtf8(out, text.substr(0, text.find(L'\0')));
        return true;
    }
    case TAVO::ValueType::Blob: {
        const void* zero = std::memchr(cell.bytes, 0, cell.size);
        const std::size_t size =
            zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - cell.bytes) : cell.size;
        out.append(reinterpret_cast<const char*>(cell.bytes), size);
        return true;
    }
    case TAVO::ValueType::Integer:
    case TAVO::ValueType::Real:
        break;
    }
    // Numbers are read up to the terminating NUL, not by cell.size; the cast suits ASCII digits
    // only.
    for (const wchar_t* digit = cell.text; *digit != L'\0'; ++digit)
        out += static_cast<char>(*digit);
    return true;
}

std::size_t CharCount(std::string_view text)
{
    std::size_t count = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx), so C3 A9 counts once.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string Escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20) {
            char buffer[8];
            // Always three octal digits, so a digit following byte 1 (\001) stays separate.
            std::snprintf(buffer, sizeof buffer, "\\%03o", byte);
            out += buffer;
        } else
            out += c;
    }
    return out;
}

} // namespace tavosql
