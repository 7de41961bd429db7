#include "core/ErrorOffset.h"

#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <string>

namespace tavodb {

namespace {

// The blanks that SQLite skips between statements (sqlite3Isspace).
bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first byte at or after |p| and before |end| that is not a blank, a
// semicolon or part of a comment; |end| when there is none.
const char* SkipEmpty(const char* p, const char* end)
{
    while (p < end) {
        if (IsBlank(*p) || *p == ';') {
            ++p;
        } else if (*p == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (*p == '/' && p + 1 < end && p[1] == '*') {
            p += 2;
            while (p + 1 < end && !(p[0] == '*' && p[1] == '/'))
                ++p;
            p = p + 1 < end ? p + 2 : end;  // an unterminated comment runs to the end
        } else {
            return p;
        }
    }
    return end;
}

const char* TextEnd(const char* p)
{
    return p + std::strlen(p);
}

// Where the statement that SQLite compiles from |start| ends: just after the
// semicolon that completes it (sqlite3_complete knows strings, comments,
// quoted names and trigger bodies), or at the end of the text. Semicolons
// before its first token belong to it, as they do for SQLite's parser.
const char* StatementEnd(const char* start)
{
    const char* const end = TextEnd(start);
    bool begun = false;
    std::string piece;
    for (const char* p = start; p < end; ++p) {
        if (*p != ';')
            continue;
        begun = begun || SkipEmpty(start, p) != p;
        if (!begun)
            continue;
        piece.assign(start, p + 1);
        if (sqlite3_complete(piece.c_str()) != 0)
            return p + 1;
    }
    return end;
}

// True when the statement from |start| is an EXPLAIN, which SQLite runs
// without the trace that counts the statements of a text.
bool IsExplain(const char* start)
{
    const char* const end = TextEnd(start);
    const char* p = SkipEmpty(start, end);
    const char word[] = "explain";
    for (std::size_t i = 0; i + 1 < sizeof word; ++i, ++p) {
        if (p == end || (*p | 0x20) != word[i])
            return false;
    }
    const auto next = static_cast<unsigned char>(*p);
    return !(next == '_' || next == '$' || next >= 0x80 || (next >= '0' && next <= '9') ||
             ((next | 0x20) >= 'a' && (next | 0x20) <= 'z'));
}

// True when the statement from |start| to |end| compiles. Asked only of an
// EXPLAIN after every counted statement: it changes nothing, so whether it
// compiles now is whether it compiled when sqlite3_exec reached it, and thus
// whether it is the statement that failed.
bool CompilesNow(sqlite3* db, const char* start, const char* end)
{
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db, start, static_cast<int>(end - start), &statement, nullptr);
    sqlite3_finalize(statement);
    return code == SQLITE_OK;
}

int ToPosition(std::size_t units)
{
    return units <= static_cast<std::size_t>(INT_MAX) ? static_cast<int>(units) : -1;
}

} // namespace

std::size_t WidePosition(const char* utf8, std::size_t bytes)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte
        ++units;
        if constexpr (sizeof(wchar_t) == 2) {
            if (byte >= 0xF0)
                ++units;  // beyond U+FFFF: a surrogate pair
        }
    }
    return units;
}

int PrepareErrorPosition(sqlite3* db, const char* text)
{
    const int offset = sqlite3_error_offset(db);
    if (offset < 0 || text == nullptr || static_cast<std::size_t>(offset) > std::strlen(text))
        return -1;
    return ToPosition(WidePosition(text, static_cast<std::size_t>(offset)));
}

int ExecErrorPosition(sqlite3* db, const char* text, unsigned statementsRun)
{
    // An offset is set only by a failed compile: sqlite3_exec had run the
    // statements before that one, and stops at it.
    const int offset = sqlite3_error_offset(db);
    if (offset < 0 || text == nullptr)
        return -1;
    // Walk the text as sqlite3_exec did: each statement from where the last
    // one ended, blanks skipped (none before the first).
    const char* start = text;
    for (unsigned left = statementsRun;;) {
        const char* const end = StatementEnd(start);
        const bool explain = IsExplain(start);
        if (left == 0) {
            if (!explain || !CompilesNow(db, start, end))
                break;
            // It ran, uncounted: the failure lies further on.
        } else if (!explain) {
            --left;
        }
        if (*end == '\0')
            return -1;  // more statements ran than the text holds: not this text's walk
        start = end;
        while (IsBlank(*start))
            ++start;
    }
    if (static_cast<std::size_t>(offset) > std::strlen(start))
        return -1;
    return ToPosition(WidePosition(text, static_cast<std::size_t>(start - text) + static_cast<std::size_t>(offset)));
}

} // namespace tavodb
