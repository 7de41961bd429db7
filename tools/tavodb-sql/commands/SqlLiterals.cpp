/*
 * Turns database values into SQL literals, appending each to a text the caller owns, so that a
 * whole statement can be built in one string. AppendLiteral() picks the form by the cell's type;
 * wide text is first converted to UTF-8 in the caller's scratch string, then quoted. The forms
 * keep the type as well as the value: a whole real still gets a decimal point, and a blob is
 * written in hex. Text with line breaks is wrapped in replace() calls around markers the text does
 * not contain.
 */
#include "SqlLiterals.h"

#include "host_text.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace tavosql {

namespace {

// A marker for a line break inside a quoted text that the text itself does
// not hold: |first|, else |second|, else "(|first|N)" for the first N that
// is free (sqlite3's choice).
std::string FreeMarker(std::string_view text, const char* first, const char* second)
{
    if (text.find(first) == std::string_view::npos)
        return first;
    if (text.find(second) == std::string_view::npos)
        return second;
    // Ends because a finite text cannot hold every numbered marker. A text with both \n and \012
    // spelled out in it gets (\n0), or (\n1) if that is there too.
    for (unsigned n = 0;; ++n) {
        std::string marker = std::string("(") + first + std::to_string(n) + ")";
        if (text.find(marker) == std::string_view::npos)
            return marker;
    }
}

} // namespace

void AppendIntegerLiteral(std::string& text, long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no NUL, hence the append up to |end|.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

void AppendRealLiteral(std::string& text, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The bit patterns of the two infinities, for which SQL has no literal; 1e999 is beyond a
    // double's range and reads back as infinity.
    if (bits == 0x7ff0000000000000ULL) {
        text += "1e999";
        return;
    }
    if (bits == 0xfff0000000000000ULL) {
        text += "-1e999";
        return;
    }
    // The cast below is undefined outside the range of long long. The upper bound is exclusive
    // since 2^63 itself does not fit; a NaN fails the comparison and skips the block.
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        const auto whole = static_cast<long long>(value);
        // Only a whole number survives the round trip: 100.0 gives 100 and is written as 100.0,
        // while 0.5 gives 0 and falls through. Without the ".0" it would read back as an integer.
        if (static_cast<double>(whole) == value) {
            AppendIntegerLiteral(text, whole);
            text += ".0";
            return;
        }
    }
    char digits[50];
    // sqlite3_snprintf takes the size before the buffer, the reverse of C's snprintf. The ! is
    // SQLite's own flag for more significant digits, so C's printf cannot stand in.
    sqlite3_snprintf(sizeof digits, digits, "%!.20g", value);
    text += digits;
}

void AppendBlobLiteral(std::string& text, const unsigned char* bytes, unsigned int size)
{
    static const char kHex[] = "0123456789abcdef";
    text += "X'";
    const std::size_t at = text.size();
    // Sized once and filled in place, two digits per byte: 0x4f becomes 4f. The size is widened
    // before it is doubled, so that it does not wrap in 32 bits.
    text.resize(at + 2 * std::size_t{size});
    char* to = &text[at];
    for (unsigned int i = 0; i < size; ++i) {
        *to++ = kHex[bytes[i] >> 4];
        *to++ = kHex[bytes[i] & 15];
    }
    text += '\'';
}

void AppendTextLiteral(std::string& text, std::string_view value)
{
    std::size_t breaks = 0;
    std::size_t returns = 0;
    bool plain = true;
    for (const char c : value) {
        if (c == '\n')
            ++breaks;
        else if (c == '\r')
            ++returns;
        if (c == '\n' || c == '\r' || c == '\'' || c == '\0')
            plain = false;
    }
    if (plain) {
        text += '\'';
        text.append(value.data(), value.size());
        text += '\'';
        return;
    }
    std::string lineMarker;
    std::string returnMarker;
    // The replace() for line breaks is opened first and so is the outer one. For a, a line break
    // and b the result is replace('a\nb','\n',char(10)), where \n is a backslash and an n.
    if (breaks != 0) {
        text += "replace(";
        lineMarker = FreeMarker(value, "\\n", "\\012");
    }
    if (returns != 0) {
        text += "replace(";
        returnMarker = FreeMarker(value, "\\r", "\\015");
    }
    text += '\'';
    for (const char c : value) {
        switch (c) {
        case '\'':
            text += "''";
            break;
        case '\n':
            text += lineMarker;
            break;
        case '\r':
            text += returnMarker;
            break;
        case '\0':
            // Closes the literal, joins the NUL with || and opens a new literal, so the quote
            // after the loop still matches.
            text += "'||char(0)||'";
            break;
        default:
            text += c;
        }
    }
    text += '\'';
    // Closed in the reverse order of opening: the inner call, for carriage returns, gets its
    // arguments first. Swapping the two would pair each marker with the wrong character.
    if (returns != 0)
        text += ",'" + returnMarker + "',char(13))";
    if (breaks != 0)
        text += ",'" + lineMarker + "',char(10))";
}

void AssignUtf8(std::string& utf8, const wchar_t* text, std::size_t length)
{
    utf8.clear();
    const std::wstring_view view(text, length);
    std::size_t i = 0;
    while (i < length) {
        const wchar_t c = view[i];
        if (static_cast<std::uint32_t>(c) < 0x80) {
            utf8 += static_cast<char>(c);
            ++i;
        } else {
            // NextCodePoint() moves |i| past what it read, which may be two units where wchar_t is
            // 16 bits wide; hence no ++i here.
            tavo_host::AppendUtf8(utf8, tavo_host::NextCodePoint(view, i));
        }
    }
}

void AppendLiteral(std::string& text, const TAVO::Cell& cell, std::string& scratch)
{
    switch (cell.type) {
    case TAVO::ValueType::Null:
        text += "NULL";
        break;
    case TAVO::ValueType::Integer:
        AppendIntegerLiteral(text, cell.integer);
        break;
    case TAVO::ValueType::Real:
        AppendRealLiteral(text, cell.real);
        break;
    case TAVO::ValueType::Text:
        // |scratch| is overwritten, so it must not be the string that |text| refers to.
        AssignUtf8(scratch, cell.text, cell.size);
        AppendTextLiteral(text, scratch);
        break;
    case TAVO::ValueType::Blob:
        AppendBlobLiteral(text, cell.bytes, cell.size);
        break;
    }
}

} // namespace tavosql
