// The table of output modes: their names, makers and what choosing one
// sets, as the sqlite3 shell's .mode does.
#ifndef TAVODB_SQL_MODES_MODETABLE_H
#define TAVODB_SQL_MODES_MODETABLE_H

#include "Mode.h"

#include <string>

namespace tavosql {

enum class Format { Aligned, List, Csv, Tabs, Tsv, Line, Column, Box, Table, Markdown, Html, Insert, Quote, Ascii, Json };

struct ModeEntry
{
    const char* name;
    Format format;
    ModeMaker make;
    // What .mode sets (nullptr: leaves as it is).
    const char* colSeparator;
    const char* rowSeparator;
    // .mode turns headers on, unless they have been set (column, aligned).
    bool headersOn;
    const char* help;  // for --help; a later line's leading blanks become the indentation
};

// The mode called |name| in any letter case; nullptr when none is.
const ModeEntry* FindMode(const std::wstring& name);
const ModeEntry& ModeOf(Format format);
// Every mode's name, parted by ", ", as a message lists them.
std::string ModeNames();
// The modes' help lines, one per mode, indented by |indent|.
std::string ModeHelp(const char* indent);

} // namespace tavosql

#endif // TAVODB_SQL_MODES_MODETABLE_H
