/*
 * Ties each output mode's name and Format value to the maker that builds it, along with its
 * separators and help text. One constant table holds all of this, and every function below reads
 * it from top to bottom, so a mode added as a row there is found, listed and described without
 * further change here. A typed name goes through FindMode, which can fail; a Format value goes
 * through ModeOf, which always yields a row. Nothing here changes at run time, so the functions
 * may be called in any order.
 */
#include "ModeTable.h"

#include <cwctype>
#include <iterator>

namespace tavosql {

// The makers, one per mode, each defined in its family's file.
std::unique_ptr<Mode> MakeAlignedMode(const OutputSettings& settings, Sink sink);   // Aligned.cpp
std::unique_ptr<Mode> MakeColumnMode(const OutputSettings& settings, Sink sink);    // Columnar.cpp
std::unique_ptr<Mode> MakeTableMode(const OutputSettings& settings, Sink sink);     // Columnar.cpp
std::unique_ptr<Mode> MakeBoxMode(const OutputSettings& settings, Sink sink);       // Columnar.cpp
std::unique_ptr<Mode> MakeMarkdownMode(const OutputSettings& settings, Sink sink);  // Columnar.cpp
std::unique_ptr<Mode> MakeListMode(const OutputSettings& settings, Sink sink);      // Delimited.cpp
std::unique_ptr<Mode> MakeCsvMode(const OutputSettings& settings, Sink sink);       // Delimited.cpp
std::unique_ptr<Mode> MakeTsvMode(const OutputSettings& settings, Sink sink);       // Delimited.cpp
std::unique_ptr<Mode> MakeLineMode(const OutputSettings& settings, Sink sink);      // Line.cpp
std::unique_ptr<Mode> MakeHtmlMode(const OutputSettings& settings, Sink sink);      // Markup.cpp
std::unique_ptr<Mode> MakeInsertMode(const OutputSettings& settings, Sink sink);    // SqlText.cpp
std::unique_ptr<Mode> MakeQuoteMode(const OutputSettings& settings, Sink sink);     // SqlText.cpp
std::unique_ptr<Mode> MakeJsonMode(const OutputSettings& settings, Sink sink);      // Json.cpp

namespace {

// The order of the rows counts: the name list and the help follow it, and the first row is what
// ModeOf falls back on. Names must be lower case, or FindMode can't match them, and at most nine
// characters, or ModeHelp cuts them. The list, tabs and ascii rows share one maker and differ in
// their separators.
const ModeEntry kModes[] = {
    {"aligned", Format::Aligned, MakeAlignedMode, nullptr, nullptr, true,
     "columns aligned by display width under names and dashes, control\n"
     "           characters escaped (tavodb-sql's own; the default)"},
    {"list", Format::List, MakeListMode, "|", "\n", false, "cells parted by the separator ('|')"},
    {"csv", Format::Csv, MakeCsvMode, ",", "\r\n", false,
     "comma-separated, \"\" for an empty text, nothing for NULL; CR LF\n"
     "           (LF after the -csv option)"},
    {"tabs", Format::Tabs, MakeListMode, "\t", nullptr, false, "list with a tab as separator"},
    {"tsv", Format::Tsv, MakeTsvMode, nullptr, nullptr, false,
     "tab-separated, tab LF CR \\ escaped (tavodb-sql's own)"},
    {"line", Format::Line, MakeLineMode, nullptr, "\n", false, "one \"name = value\" line per cell"},
    {"column", Format::Column, MakeColumnMode, nullptr, "\n", true, "sqlite3's columns, under names and dashes"},
    {"box", Format::Box, MakeBoxMode, nullptr, nullptr, false, "columns in a box of line-drawing characters"},
    {"table", Format::Table, MakeTableMode, nullptr, nullptr, false, "columns in a box of + - |"},
    {"markdown", Format::Markdown, MakeMarkdownMode, nullptr, nullptr, false, "a markdown table"},
    {"html", Format::Html, MakeHtmlMode, nullptr, nullptr, false, "<TR> rows of an HTML table"},
    {"insert", Format::Insert, MakeInsertMode, nullptr, nullptr, false,
     "INSERT statements (.mode insert TABLE names the table)"},
    {"quote", Format::Quote, MakeQuoteMode, ",", "\n", false, "the values as SQL literals"},
    {"ascii", Format::Ascii, MakeListMode, "\x1F", "\x1E", false, "cells parted by 0x1F, rows by 0x1E"},
    {"json", Format::Json, MakeJsonMode, nullptr, nullptr, false, "an array of objects, one per line"},
};

} // namespace

// Ignores the case of |name|, so "CSV" finds csv, but takes no abbreviations. Returns null for an
// unknown or empty name; otherwise the entry lives as long as the program.
const ModeEntry* FindMode(const std::wstring& name)
{
    for (const ModeEntry& entry : kModes) {
        const std::string known = entry.name;
        // Unequal lengths skip the loop below, which keeps known[i] in bounds.
        bool same = known.size() == name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(name[i]))) == static_cast<wchar_t>(known[i]);
        if (same)
            return &entry;
    }
    return nullptr;
}

// A format without a row gets the first one, aligned, so the reference is valid for any value.
const ModeEntry& ModeOf(Format format)
{
    for (const ModeEntry& entry : kModes)
        if (entry.format == format)
            return entry;
    return kModes[0];
}

std::string ModeNames()
{
    std::string names;
    for (const ModeEntry& entry : kModes)
        names += std::string(names.empty() ? "" : ", ") + entry.name;
    return names;
}

std::string ModeHelp(const char* indent)
{
    std::string help;
    for (const ModeEntry& entry : kModes) {
        std::string name = entry.name;
        // Pads the name so that the help texts line up: "csv" gets six blanks.
        name.resize(9, ' ');
        // A help of several lines: each later line under the first.
        std::string text;
        for (const char* c = entry.help; *c != '\0'; ++c) {
            text += *c;
            if (*c == '\n') {
                // Drops the blanks the table's text has after the break, as the indent is worked
                // out anew; c stops on the last of them and the loop's own step passes it.
                while (c[1] == ' ')
                    ++c;
                // With an indent of two blanks this is 2 + 9 + 2 = 13, the column where the first
                // line's text starts.
                text += std::string(std::string(indent).size() + name.size() + 2, ' ');
            }
        }
        help += indent + name + "  " + text + "\n";
    }
    return help;
}

} // namespace tavosql
