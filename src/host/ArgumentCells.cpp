// The arguments of a host call as cells, and the host's result as SQLite's.
// The cells follow ForEachTypedRow's (capture/ForEachTypedRow.cpp), which
// decodes a statement's columns rather than sqlite3_value arguments: texts
// one behind the other in the call's buffer, an integer's text in SQLite's
// decimal form, a real's in SQLite's own rendering, blobs lent whole.
#include "host/ArgumentCells.h"

#include "platform/platform.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// What an empty blob's bytes point at, so that a blob's bytes are never null.
const unsigned char kNoBytes[1] = {0};

// SQLite's conversion of a real to an integer: toward zero, saturated.
long long TruncateReal(double value)
{
    if (value <= static_cast<double>(LLONG_MIN))
        return LLONG_MIN;
    if (value >= static_cast<double>(LLONG_MAX))
        return LLONG_MAX;
    return static_cast<long long>(value);
}

// Room for an integer's text: a sign, 19 digits, the terminator.
constexpr std::size_t kIntegerRoom = 21;

// |value| in decimal, as SQLite writes an integer, ending with a terminator
// at the last of the kIntegerRoom characters at |slot|; returns where it
// begins. From the end, two digits per table entry: a cell's text for every integer
// argument is on the hot path of every call.
wchar_t* FormatInteger(long long value, wchar_t* slot)
{
    static const char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                 "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                 "8081828384858687888990919293949596979899";
    wchar_t* out = slot + kIntegerRoom - 1;
    *out = L'\0';
    const auto pair = [&out](std::uint32_t twoDigits) {
        out -= 2;
        out[0] = static_cast<wchar_t>(kPairs[twoDigits * 2]);
        out[1] = static_cast<wchar_t>(kPairs[twoDigits * 2 + 1]);
    };
    auto magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // Four digits a step while the number is wide, then 32-bit arithmetic.
    while (magnitude >= 10000) {
        const auto four = static_cast<std::uint32_t>(magnitude % 10000);
        magnitude /= 10000;
        pair(four % 100);
        pair(four / 100);
    }
    auto rest = static_cast<std::uint32_t>(magnitude);
    if (rest >= 100) {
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

wchar_t* Room(tavodb::CallBuffers& buffers, std::size_t at, std::size_t characters)
{
    const std::size_t needed = at + characters + 1;
    if (buffers.text.size() < needed)
        buffers.text.resize(needed + needed / 2);
    return buffers.text.data() + at;
}

// |length| characters of |text|, NULs included, as UTF-8 into |out|;
// returns the bytes (without terminator).
std::size_t Encode(const wchar_t* text, std::size_t length, std::vector<char>& out)
{
    // The codec reads up to a NUL: a text holding NULs goes in pieces, the
    // terminator of each piece standing for the NUL that ends it.
    const wchar_t* const end = text + length;
    std::size_t at = 0;
    for (const wchar_t* piece = text;;) {
        const std::size_t size = tavodb::platform::Utf8Size(piece);
        if (out.size() < at + size)
            out.resize(at + size + (at + size) / 2);
        tavodb::platform::EncodeUtf8(piece, out.data() + at, size);
        at += size;
        piece += std::char_traits<wchar_t>::length(piece);
        if (piece >= end)
            return at - 1;
        ++piece;
    }
}

} // namespace

namespace tavodb {

std::size_t DecodeInto(const char* text, std::size_t bytes, CallBuffers& buffers, std::size_t at)
{
    return platform::DecodeUtf8Bytes(text, bytes, Room(buffers, at, bytes));
}

bool ToCells(int argc, sqlite3_value** argv, CallBuffers& buffers)
{
    const auto count = static_cast<std::size_t>(argc);
    if (buffers.cells.size() != count)
        buffers.cells.resize(count);
    // The texts go one behind the other into buffers.text, and each cell
    // points into it at once. When the buffer turns out too small it grows,
    // and the arguments are decoded again from the first: only until the
    // buffer has served the longest arguments once.
    for (;;) {
        wchar_t* const base = buffers.text.data();
        const std::size_t room = buffers.text.size();
        std::size_t used = 0;
        std::size_t short_of = 0;  // the room the argument that did not fit needs
        for (std::size_t i = 0; i < count && short_of == 0; ++i) {
            sqlite3_value* const value = argv[i];
            TAVO::Cell& cell = buffers.cells[i];
            // The type first: it is SQLite's only until a value is converted.
            switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER:
                if (used + kIntegerRoom > room) {
                    short_of = used + kIntegerRoom;
                    break;
                }
                cell.type = TAVO::ValueType::Integer;
                cell.integer = sqlite3_value_int64(value);
                cell.real = static_cast<double>(cell.integer);
                cell.text = FormatInteger(cell.integer, base + used);
                cell.bytes = nullptr;
                cell.size = 0;
                used += kIntegerRoom;
                break;
            case SQLITE_FLOAT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
                if (text == nullptr)
                    return false;
                const std::size_t bytes = std::strlen(text);
                if (used + bytes + 1 > room) {
                    short_of = used + bytes + 1;
                    break;
                }
                cell.type = TAVO::ValueType::Real;
                cell.real = sqlite3_value_double(value);
                cell.integer = TruncateReal(cell.real);
                cell.text = base + used;
                cell.bytes = nullptr;
                cell.size = 0;
                used += platform::DecodeUtf8Bytes(text, bytes, base + used) + 1;
                break;
            }
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
                if (text == nullptr)
                    return false;
                const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(value));
                if (used + bytes + 1 > room) {
                    short_of = used + bytes + 1;
                    break;
                }
                const std::size_t length = platform::DecodeUtf8Bytes(text, bytes, base + used);
                cell.type = TAVO::ValueType::Text;
                cell.integer = 0;
                cell.real = 0;
                cell.text = base + used;
                cell.bytes = nullptr;
                cell.size = static_cast<unsigned int>(length);  // at most the byte count, below 2^31
                used += length + 1;
                break;
            }
            case SQLITE_BLOB: {
                const void* bytes = sqlite3_value_blob(value);
                const int size = sqlite3_value_bytes(value);
                if (bytes == nullptr && size > 0)
                    return false;
                cell = TAVO::Cell{TAVO::ValueType::Blob, 0, 0.0, nullptr,
                                  bytes != nullptr ? static_cast<const unsigned char*>(bytes) : kNoBytes,
                                  static_cast<unsigned int>(size)};
                break;
            }
            default:
                cell = TAVO::Cell{TAVO::ValueType::Null, 0, 0.0, nullptr, nullptr, 0};
                break;
            }
        }
        if (short_of == 0)
            return true;
        buffers.text.resize(short_of + short_of / 2);
    }
}

void SetResult(sqlite3_context* context, const TAVO::Result& result, std::vector<char>& utf8)
{
    switch (result.type) {
    case TAVO::ValueType::Integer:
        sqlite3_result_int64(context, result.integer);
        break;
    case TAVO::ValueType::Real:
        sqlite3_result_double(context, result.real);  // SQLite stores NULL for a NaN
        break;
    case TAVO::ValueType::Text: {
        const std::size_t bytes = Encode(result.text.c_str(), result.text.size(), utf8);
        // Over SQLite's length limit, SQLite fails the call with 18.
        sqlite3_result_text64(context, utf8.data(), bytes, SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case TAVO::ValueType::Blob:
        if (result.bytes.empty())
            sqlite3_result_zeroblob(context, 0);  // a blob of no bytes, not NULL
        else
            sqlite3_result_blob64(context, result.bytes.data(), result.bytes.size(), SQLITE_TRANSIENT);
        break;
    case TAVO::ValueType::Null:
    default:
        sqlite3_result_null(context);
        break;
    }
}

} // namespace tavodb
