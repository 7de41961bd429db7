// Text pieces the modes share: a cell's text as the sqlite3 shell reads it
// (sqlite3_column_text), UTF-8 appends and character counts.
#ifndef TAVODB_SQL_MODES_MODETEXT_H
#define TAVODB_SQL_MODES_MODETEXT_H

#include "TAVODB.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavosql {

// Appends |text| as UTF-8.
void AppendUtf8(std::string& out, std::wstring_view text);

// Appends the text of |cell| as the sqlite3 shell prints it outside its
// quoting modes: a text up to its first NUL, a blob's bytes up to their
// first zero byte, a number's digits; NULL as |nullText|. Returns false for
// NULL.
bool AppendShown(std::string& out, const TAVO::Cell& cell, const std::string& nullText);

// The number of characters (not bytes) of UTF-8 |text|, as the sqlite3
// shell counts a column's width.
std::size_t CharCount(std::string_view text);

// |text| as a C string literal's bytes for --help and .show ("\n" as \n).
std::string Escaped(std::string_view text);

} // namespace tavosql

#endif // TAVODB_SQL_MODES_MODETEXT_H
