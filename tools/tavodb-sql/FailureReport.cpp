#include "FailureReport.h"

#include "host_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tavosql {

namespace {

// Characters of a line shown whole; a longer one is cut to this many.
constexpr std::size_t kShownCharacters = 100;
// With a cut line, how many characters the caret's place keeps before it.
constexpr std::size_t kCharactersBeforeCaret = 40;

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == L'\v';
}

// Where the SQL of |text| begins: after white space and comments.
std::size_t FirstSql(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const wchar_t next = i + 1 < text.size() ? text[i + 1] : L'\0';
        if (IsBlank(text[i])) {
            ++i;
        } else if (text[i] == L'-' && next == L'-') {
            const std::size_t end = text.find(L'\n', i);
            i = end == std::wstring_view::npos ? text.size() : end;
        } else if (text[i] == L'/' && next == L'*') {
            const std::size_t end = text.find(L"*/", i + 2);
            i = end == std::wstring_view::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return i == text.size() ? 0 : i;
}

struct Line
{
    std::size_t begin;  // in the statement's text
    std::size_t end;    // before its line break (and a CR before that)
};

std::vector<Line> Lines(std::wstring_view text)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(L'\n', begin), text.size());
        std::size_t last = end;
        if (last > begin && text[last - 1] == L'\r')
            --last;
        lines.push_back({begin, last});
        if (end == text.size())
            return lines;
        begin = end + 1;
    }
}

// The index of the line holding |position|.
std::size_t LineOf(const std::vector<Line>& lines, std::size_t position)
{
    std::size_t index = 0;
    while (index + 1 < lines.size() && lines[index + 1].begin <= position)
        ++index;
    return index;
}

std::string Where(const Statement& statement, const Source& source, std::size_t lineIndex)
{
    const std::string line = std::to_string(statement.line + lineIndex);
    if (source.argument == 0)
        return "line " + line;
    std::string where = "SQL argument " + std::to_string(source.argument);
    if (!source.oneLine)
        where += ", line " + line;
    return where;
}

// A line as shown: |text|, cut to kShownCharacters around |caret| (an index
// into it, or npos), control characters as blanks. Gives the display column
// of the caret in |caretColumn|.
std::string Shown(std::wstring_view text, std::size_t caret, std::size_t& caretColumn)
{
    // Without its indent (the caret's place kept).
    std::size_t begin = 0;
    while (begin < text.size() && begin < caret && IsBlank(text[begin]))
        ++begin;
    std::size_t end = text.size();
    bool cutBefore = false;
    if (end - begin > kShownCharacters) {
        if (caret != std::wstring_view::npos && caret > begin + kCharactersBeforeCaret) {
            begin = std::min(caret - kCharactersBeforeCaret, text.size() - kShownCharacters);
            cutBefore = true;
        }
        end = begin + kShownCharacters;
    }
    std::string shown = cutBefore ? "..." : "";
    std::size_t column = shown.size();
    caretColumn = column;
    for (std::size_t i = begin; i < end;) {
        if (i == caret)
            caretColumn = column;
        char32_t c = tavo_host::NextCodePoint(text, i);
        if (c < 0x20 || c == 0x7F)
            c = U' ';
        tavo_host::AppendUtf8(shown, c);
        column += tavo_host::DisplayWidth(c);
    }
    if (caret != std::wstring_view::npos && caret >= end)
        caretColumn = column;
    if (end < text.size())
        shown += "...";
    return shown;
}

} // namespace

std::string FailureReport(const std::string& message, const Statement& statement, const Source& source,
                          int offset)
{
    const std::wstring_view text(statement.sql);
    const std::vector<Line> lines = Lines(text);
    const std::size_t first = LineOf(lines, FirstSql(text));
    const bool placed = offset >= 0 && static_cast<std::size_t>(offset) <= text.size();
    const std::size_t place = placed ? static_cast<std::size_t>(offset) : 0;
    const std::size_t placeLine = placed ? LineOf(lines, place) : first;

    // The first line holding SQL, and the place's line when it is a later
    // one (a place in a comment before the SQL shows its line alone).
    std::vector<std::size_t> shown = {first};
    if (placed && placeLine < first)
        shown = {placeLine};
    else if (placed && placeLine > first)
        shown.push_back(placeLine);

    std::string report = "tavodb-sql: " + message + "\n";
    std::size_t caretColumn = 0;
    for (const std::size_t index : shown) {
        const Line& line = lines[index];
        const std::string prefix = "  " + Where(statement, source, index) + ": ";
        const std::size_t caret =
            placed && index == placeLine ? std::min(place, line.end) - line.begin : std::wstring_view::npos;
        std::size_t column = 0;
        report += prefix + Shown(text.substr(line.begin, line.end - line.begin), caret, column) + "\n";
        caretColumn = prefix.size() + column;
    }
    if (placed)
        report += std::string(caretColumn, ' ') + "^\n";
    return report;
}

} // namespace tavosql
