// Values as the sqlite3 shell writes them in SQL text (.dump, and its
// insert mode): literals that read back as the same value and type.
#ifndef TAVODB_SQL_COMMANDS_SQL_LITERALS_H
#define TAVODB_SQL_COMMANDS_SQL_LITERALS_H

#include "TAVODB.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavosql {

// Each appends its literal to |text|.

// Decimal digits.
void AppendIntegerLiteral(std::string& text, long long value);
// A whole number within 64 bits with ".0" (100.0); the infinities as 1e999
// and -1e999; anything else with SQLite's "%!.20g" (0.10000000000000000555).
void AppendRealLiteral(std::string& text, double value);
// In single quotes with each '\'' doubled; a text holding line breaks inside
// replace() calls that turn a marker back into char(10) and char(13), so
// that the literal stays on one line (sqlite3's markers: \n, \012, (\nN)).
// A NUL becomes '||char(0)||' (sqlite3 stops the text there).
void AppendTextLiteral(std::string& text, std::string_view utf8);
// X'..' with two lower-case hex digits per byte.
void AppendBlobLiteral(std::string& text, const unsigned char* bytes, unsigned int size);
// |cell| with the literal of its type (NULL as NULL); |scratch| holds a
// text's UTF-8 meanwhile (kept by the caller between calls, so that
// nothing is allocated per value).
void AppendLiteral(std::string& text, const TAVO::Cell& cell, std::string& scratch);

// |length| wide characters at |text| as UTF-8 into |utf8|, replacing what
// it held.
void AssignUtf8(std::string& utf8, const wchar_t* text, std::size_t length);

} // namespace tavosql

#endif // TAVODB_SQL_COMMANDS_SQL_LITERALS_H
