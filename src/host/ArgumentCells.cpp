// The parts of ArgumentCells.h that only some calls run: texts.
#include "host/ArgumentCells.h"

#include "platform/platform.h"

#include <cwchar>

namespace tavodb {

std::size_t DecodeInto(const char* text, std::size_t bytes, CellTexts& texts, std::size_t& at)
{
    const std::size_t length = platform::DecodeUtf8Bytes(text, bytes, texts.Room(bytes));
    at = texts.Use(length);
    return length;
}

void SetTextResult(sqlite3_context* context, const std::wstring& text, std::vector<char>& utf8)
{
    // All characters, NULs included.
    const std::size_t bytes = platform::Utf8Length(text.data(), text.size());
    if (utf8.size() < bytes + 1)
        utf8.resize(bytes + 1 + (bytes + 1) / 2);
    platform::EncodeUtf8Length(text.data(), text.size(), utf8.data(), bytes);
    // Over SQLite's length limit, SQLite fails the call with 18. A text
    // without NULs goes as a terminated one: SQLite copies its terminator
    // too then, and a later reader of the value (length(), a column's text)
    // need not grow SQLite's copy to add one.
    if (std::wcslen(text.c_str()) == text.size())
        sqlite3_result_text(context, utf8.data(), -1, SQLITE_TRANSIENT);
    else
        sqlite3_result_text64(context, utf8.data(), bytes, SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace tavodb
