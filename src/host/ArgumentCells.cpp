// The arguments of a host call as cells, and the host's result as SQLite's.
// Each argument becomes a cell through ReadCell (capture/ValueCell.h), the
// conversion ForEachTypedRow reads its columns with: a host sees the same
// cell for a value wherever the library hands it over.
#include "host/ArgumentCells.h"

#include "capture/ValueCell.h"
#include "platform/platform.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace {

// |length| characters of |text|, NULs included, as UTF-8 into |out|;
// returns the bytes (without terminator).
std::size_t Encode(const wchar_t* text, std::size_t length, std::vector<char>& out)
{
    const std::size_t bytes = tavodb::platform::Utf8Length(text, length);
    if (out.size() < bytes + 1)
        out.resize(bytes + 1 + (bytes + 1) / 2);
    tavodb::platform::EncodeUtf8Length(text, length, out.data(), bytes);
    return bytes;
}

} // namespace

namespace tavodb {

std::size_t DecodeInto(const char* text, std::size_t bytes, CellTexts& texts, std::size_t& at)
{
    const std::size_t length = platform::DecodeUtf8Bytes(text, bytes, texts.Room(bytes));
    at = texts.Use(length);
    return length;
}

bool ToCells(int argc, sqlite3_value** argv, CallBuffers& buffers)
{
    const auto count = static_cast<std::size_t>(argc);
    if (buffers.cells.size() != count) {
        buffers.cells.resize(count);
        buffers.offsets.resize(count);
    }
    // The texts go one behind the other into buffers.text, which may move
    // while they do: their pointers are taken once all arguments are in.
    CellTexts texts(buffers.text);
    for (std::size_t i = 0; i < count; ++i) {
        if (!ReadCell(argv[i], buffers.cells[i], texts, buffers.offsets[i]))
            return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        TAVO::Cell& cell = buffers.cells[i];
        if (cell.type != TAVO::ValueType::Null && cell.type != TAVO::ValueType::Blob)
            cell.text = texts.At(buffers.offsets[i]);
    }
    return true;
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
        const std::size_t bytes = Encode(result.text.data(), result.text.size(), utf8);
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
