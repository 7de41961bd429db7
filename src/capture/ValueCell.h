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

// |value| in decimal, as SQLite writes an integer, with a terminator at
// |out| (room for 21 characters); returns the number of characters.
inline std::size_t FormatInteger(long long value, wchar_t* out)
{
    wchar_t digits[24];
    std::size_t count = 0;
    auto magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (value < 0)
        out[length++] = L'-';
    while (count > 0)
        out[length++] = digits[--count];
    out[length] = L'\0';
    return length;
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
    cell = TAVO::Cell{TAVO::ValueType::Null, 0, 0.0, nullptr, nullptr, 0};
    // The type first: it is SQLite's only until a value is converted.
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        cell.type = TAVO::ValueType::Integer;
        cell.integer = sqlite3_value_int64(value);
        cell.real = static_cast<double>(cell.integer);
        textAt = texts.Use(FormatInteger(cell.integer, texts.Room(21)));
        return true;
    case SQLITE_FLOAT: {
        cell.type = TAVO::ValueType::Real;
        cell.real = sqlite3_value_double(value);
        cell.integer = TruncateReal(cell.real);
        // Our own rendering where it is sure to be SQLite's, else SQLite's.
        std::size_t length = RenderReal(cell.real, texts.Room(kRealTextRoom));
        if (length == 0) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            if (text == nullptr)
                return false;
            const std::size_t bytes = std::strlen(text);
            length = platform::DecodeUtf8Bytes(text, bytes, texts.Room(bytes));
        }
        textAt = texts.Use(length);
        return true;
    }
    case SQLITE_TEXT: {
        cell.type = TAVO::ValueType::Text;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (text == nullptr)
            return false;
        const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(value));
        const std::size_t length = platform::DecodeUtf8Bytes(text, bytes, texts.Room(bytes));
        cell.size = static_cast<unsigned int>(length);  // at most the byte count, below 2^31
        textAt = texts.Use(length);
        return true;
    }
    case SQLITE_BLOB: {
        cell.type = TAVO::ValueType::Blob;
        const void* bytes = sqlite3_value_blob(value);
        const int size = sqlite3_value_bytes(value);
        if (bytes == nullptr && size > 0)
            return false;
        cell.bytes = bytes != nullptr ? static_cast<const unsigned char*>(bytes) : kNoBytes;
        cell.size = static_cast<unsigned int>(size);
        return true;
    }
    default:
        return true;
    }
}

} // namespace tavodb

#endif // TAVODB_CAPTURE_VALUECELL_H
