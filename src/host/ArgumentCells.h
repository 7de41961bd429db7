// Between SQLite's values and the host's: the arguments of a call as
// TAVO::Cell (as ForEachTypedRow gives values), and a TAVO::Result as the
// call's result. What every call runs is inline here: it is the whole cost
// a call adds to SQLite's own.
#ifndef TAVODB_HOST_ARGUMENTCELLS_H
#define TAVODB_HOST_ARGUMENTCELLS_H

#include "TAVODB.h"
#include "capture/ValueCell.h"
#include "host/HostRegistry.h"

#include <sqlite3.h>

#include <cstddef>
#include <vector>

namespace tavodb {

// Decodes the |argc| values at |argv| into |buffers|.cells, each as
// ForEachTypedRow gives the same value (ReadCell); false when SQLite had no
// memory to render a value. Raises std::bad_alloc when the buffers cannot
// grow.
inline bool ToCells(int argc, sqlite3_value** argv, CallBuffers& buffers)
{
    const auto count = static_cast<std::size_t>(argc);
    if (buffers.cells.size() != count) {
        buffers.cells.resize(count);
        buffers.offsets.resize(count);
    }
    // The texts go one behind the other into buffers.text, which may move
    // while they do: their pointers are taken once all arguments are in.
    CellTexts texts(buffers.text);
    TAVO::Cell* const cells = buffers.cells.data();
    std::size_t* const offsets = buffers.offsets.data();
    for (std::size_t i = 0; i < count; ++i) {
        if (!ReadCell(argv[i], cells[i], texts, offsets[i]))
            return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (cells[i].type != TAVO::ValueType::Null && cells[i].type != TAVO::ValueType::Blob)
            cells[i].text = texts.At(offsets[i]);
    }
    return true;
}

// Decodes the |bytes| UTF-8 bytes at |text| into |texts|, setting |at| to
// where the text starts there; returns its number of wide characters.
// Raises std::bad_alloc as ToCells.
std::size_t DecodeInto(const char* text, std::size_t bytes, CellTexts& texts, std::size_t& at);

// Makes the text |result| the result of the call of |context|, its UTF-8
// form made in |utf8|.
void SetTextResult(sqlite3_context* context, const std::wstring& text, std::vector<char>& utf8);

// Makes |result| the result of the call of |context|; |utf8| holds the
// UTF-8 form of a text on the way.
inline void SetResult(sqlite3_context* context, const TAVO::Result& result, std::vector<char>& utf8)
{
    switch (result.type) {
    case TAVO::ValueType::Integer:
        sqlite3_result_int64(context, result.integer);
        break;
    case TAVO::ValueType::Real:
        sqlite3_result_double(context, result.real);  // SQLite stores NULL for a NaN
        break;
    case TAVO::ValueType::Text:
        SetTextResult(context, result.text, utf8);
        break;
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

#endif // TAVODB_HOST_ARGUMENTCELLS_H
