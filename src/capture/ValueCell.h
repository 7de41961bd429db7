// One SQLite value as a TAVO::Cell, with SQLite's type for it: the values of
// ForEachTypedRow's rows, and any other value the library hands a host with
// its type (a host function's arguments, say). The one place that decides
// what a typed cell holds.
#ifndef TAVODB_CAPTURE_VALUECELL_H
#define TAVODB_CAPTURE_VALUECELL_H

#include "TAVODB.h"
#include "platform/platform.h"
#include "text/RealText.h"

#include <sqlite3.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavodb {

// Where the texts of cells go: one after another in |buffer|, each with its
// terminator, from |used| on. The buffer only grows, and it may move while
// a row is read: a cell's text is known by its offset until the row is whole.
class CellTexts
{
public:
    explicit CellTexts(std::vector<wchar_t>& buffer) : m_buffer(buffer) {}

    // Room for |characters| and a terminator at the end of what is used.
    wchar_t* Room(std::size_t characters)
    {
        const std::size_t needed = m_used + characters + 1;
        if (m_buffer.size() < needed)
            m_buffer.resize(needed + needed / 2);
        return m_buffer.data() + m_used;
    }
    // Marks |characters| and a terminator, written at Room(), as used;
    // returns where they start.
    std::size_t Use(std::size_t characters)
    {
        const std::size_t at = m_used;
        m_used += characters + 1;
        return at;
    }
    const wchar_t* At(std::size_t offset) const { return m_buffer.data() + offset; }

private:
    std::vector<wchar_t>& m_buffer;
    std::size_t m_used = 0;
};

// What a Cell's bytes point at for an empty blob, so that they are never null.
extern const unsigned char kNoBytes[1];

// SQLite's own conversion of a real to an integer: toward zero, saturated.
inline long long TruncateReal(double value)
{
    if (value <= static_cast<double>(LLONG_MIN))
        return LLONG_MIN;
    if (value >= static_cast<double>(LLONG_MAX))
        return LLONG_MAX;
    return static_cast<long long>(value);
}

// Wide characters that FormatInteger may write: a sign, 19 digits, the
// terminator.
constexpr std::size_t kIntegerTextRoom = 21;

// The decimal digits of 0 to 99, two characters each.
inline constexpr wchar_t kDigitPairs[] = L"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                         L"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                         L"8081828384858687888990919293949596979899";

// |value| in decimal, as SQLite writes an integer, written backwards from
// the end of the kIntegerTextRoom characters at |slot|, the terminator in
// the last of them; returns where the text begins. Two digits a step, in
// 32-bit arithmetic once the number fits, and no copy: an integer's text is
// made for every integer cell and argument.
inline wchar_t* FormatInteger(long long value, wchar_t* slot)
{
    wchar_t* out = slot + kIntegerTextRoom - 1;
    *out = L'\0';
    const auto pair = [&out](std::uint32_t twoDigits) {
        out -= 2;
        std::memcpy(out, kDigitPairs + twoDigits * 2, 2 * sizeof(wchar_t));
    };
    auto magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    while (magnitude > 0xFFFFFFFFu) {
        const auto four = static_cast<std::uint32_t>(magnitude % 10000);
        magnitude /= 10000;
        pair(four % 100);
        pair(four / 100);
    }
    auto rest = static_cast<std::uint32_t>(magnitude);
    while (rest >= 100) {
        pair(rest % 100);
        rest /= 100;
    }
    if (rest >= 10)
        pair(rest);
    else
        *--out = static_cast<wchar_t>(L'0' + rest);
    if (value < 0)
        *--out = L'-';
    return out;
}

// Reads |value| into |cell|: its type; an integer also as a real, a real
// also truncated to an integer; a blob's bytes, lent from SQLite (valid as
// long as SQLite keeps |value| unchanged); for an Integer, a Real and a Text
// their text as ForEachRow gives it, decoded into |texts|, and in |textAt|
// where it starts there (cell.text is left null: the caller sets it from
// |textAt| once the buffer no longer moves). A Text's size counts all of its
// characters, NULs included. False when SQLite had no memory for a text.
inline bool ReadCell(sqlite3_value* value, TAVO::Cell& cell, CellTexts& texts, std::size_t& textAt)
{
    // The type first: it is SQLite's only until a value is converted. Each
    // case writes the whole cell at once, after SQLite's calls.
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
        const long long integer = sqlite3_value_int64(value);
        cell = TAVO::Cell{TAVO::ValueType::Integer, integer, static_cast<double>(integer), nullptr, nullptr, 0};
        // The text ends where its slot does; the characters before it stay unused.
        wchar_t* const slot = texts.Room(kIntegerTextRoom - 1);
        const wchar_t* const begin = FormatInteger(integer, slot);
        textAt = texts.Use(kIntegerTextRoom - 1) + static_cast<std::size_t>(begin - slot);
        return true;
    }
    case SQLITE_FLOAT: {
        const double real = sqlite3_value_double(value);
        // Our own rendering where it is sure to be SQLite's, else SQLite's.
        std::size_t length = RenderReal(real, texts.Room(kRealTextRoom));
        if (length == 0) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            if (text == nullptr)
                return false;
            const std::size_t bytes = std::strlen(text);
            length = platform::DecodeUtf8Bytes(text, bytes, texts.Room(bytes));
        }
        cell = TAVO::Cell{TAVO::ValueType::Real, TruncateReal(real), real, nullptr, nullptr, 0};
        textAt = texts.Use(length);
        return true;
    }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (text == nullptr)
            return false;
        const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(value));
        const std::size_t length = platform::DecodeUtf8Bytes(text, bytes, texts.Room(bytes));
        // The size: at most the byte count, below 2^31.
        cell = TAVO::Cell{TAVO::ValueType::Text, 0, 0.0, nullptr, nullptr, static_cast<unsigned int>(length)};
        textAt = texts.Use(length);
        return true;
    }
    case SQLITE_BLOB: {
        const void* bytes = sqlite3_value_blob(value);
        const int size = sqlite3_value_bytes(value);
        if (bytes == nullptr && size > 0)
            return false;
        cell = TAVO::Cell{TAVO::ValueType::Blob, 0, 0.0, nullptr,
                          bytes != nullptr ? static_cast<const unsigned char*>(bytes) : kNoBytes,
                          static_cast<unsigned int>(size)};
        return true;
    }
    default:
        cell = TAVO::Cell{TAVO::ValueType::Null, 0, 0.0, nullptr, nullptr, 0};
        return true;
    }
}

} // namespace tavodb

#endif // TAVODB_CAPTURE_VALUECELL_H
