/*
 * Turns the argument list into one Options value or one error text. ParseArguments walks the
 * arguments once and looks each option up in kOptions; flags are set directly, while output
 * settings and -cmd texts join a single list that keeps their order. Checks on the database, or on
 * options that exclude each other, wait until the loop has ended. The first problem ends the parse
 * through Fail, and an unknown option gets a suggestion from Nearest.
 */
#include "Options.h"

#include "host_text.h"

#include <algorithm>
#include <climits>

namespace tavosql {

namespace {

enum class Action {
    Help, Version, Interactive, Batch, Create, ReadOnly, Map, Log, Header, NoHeader, Null, BusyTimeout, Format,
    Separator, Newline, Cmd, Bail, Echo, Init, ModeOption
};

// One accepted spelling of an option; several entries may share an action, as help and h do.
struct OptionEntry
{
    const char* name;  // without its dashes: -NAME and --NAME both work
    Action action;
    bool value;        // takes a value: -NAME VALUE or --NAME=VALUE
    Format format;     // ModeOption: the mode
};

// ParseArguments compares names exactly, case included, and keeps the last match, so a name must
// stand here only once. Entries other than ModeOption carry Format::Aligned just to fill the
// field; it is not read for them.
const OptionEntry kOptions[] = {
    {"help", Action::Help, false, Format::Aligned},
    {"h", Action::Help, false, Format::Aligned},
    {"version", Action::Version, false, Format::Aligned},
    {"interactive", Action::Interactive, false, Format::Aligned},
    {"i", Action::Interactive, false, Format::Aligned},
    {"batch", Action::Batch, false, Format::Aligned},
    {"create", Action::Create, false, Format::Aligned},
    {"readonly", Action::ReadOnly, false, Format::Aligned},
    {"map", Action::Map, false, Format::Aligned},
    {"log", Action::Log, false, Format::Aligned},
    {"header", Action::Header, false, Format::Aligned},
    {"headers", Action::Header, false, Format::Aligned},
    {"noheader", Action::NoHeader, false, Format::Aligned},
    {"no-header", Action::NoHeader, false, Format::Aligned},
    {"null", Action::Null, true, Format::Aligned},
    {"nullvalue", Action::Null, true, Format::Aligned},
    {"busy-timeout", Action::BusyTimeout, true, Format::Aligned},
    {"format", Action::Format, true, Format::Aligned},
    {"separator", Action::Separator, true, Format::Aligned},
    {"newline", Action::Newline, true, Format::Aligned},
    {"cmd", Action::Cmd, true, Format::Aligned},
    {"bail", Action::Bail, false, Format::Aligned},
    {"echo", Action::Echo, false, Format::Aligned},
    {"init", Action::Init, true, Format::Aligned},
    {"aligned", Action::ModeOption, false, Format::Aligned},
    {"list", Action::ModeOption, false, Format::List},
    {"csv", Action::ModeOption, false, Format::Csv},
    {"tabs", Action::ModeOption, false, Format::Tabs},
    {"tsv", Action::ModeOption, false, Format::Tsv},
    {"line", Action::ModeOption, false, Format::Line},
    {"column", Action::ModeOption, false, Format::Column},
    {"box", Action::ModeOption, false, Format::Box},
    {"table", Action::ModeOption, false, Format::Table},
    {"markdown", Action::ModeOption, false, Format::Markdown},
    {"html", Action::ModeOption, false, Format::Html},
    {"insert", Action::ModeOption, false, Format::Insert},
    {"quote", Action::ModeOption, false, Format::Quote},
    {"ascii", Action::ModeOption, false, Format::Ascii},
    {"json", Action::ModeOption, false, Format::Json},
};

// |text| as a count of milliseconds: digits only, at most INT_MAX.
bool ReadMilliseconds(const std::wstring& text, int& milliseconds)
{
    // Ten digits are enough for INT_MAX and cannot overflow the long long below. Zeros in front
    // count too: 00000000005 has eleven digits and is refused.
    if (text.empty() || text.size() > 10)
        return false;
    long long value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + (c - L'0');
    }
    if (value > INT_MAX)
        return false;
    // Written only after the checks, so a refused text leaves the caller's value as it was.
    milliseconds = static_cast<int>(value);
    return true;
}

// The result keeps ok false and default options: whatever was parsed before the error is dropped.
ParseResult Fail(const std::string& error)
{
    ParseResult result;
    result.error = error;
    return result;
}

// Counts the fewest insertions, removals and replacements of single bytes that turn |a| into |b|,
// with one row of the table in memory. For jsn and json the row goes from 0 1 2 3 4 through 1 0 1
// 2 3 and 2 1 0 1 2 to 3 2 1 1 1, so the distance is 1.
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The row is overwritten in place, so the old value is saved here to serve as the next
            // column's diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known option nearest to |name| (without dashes), as "-name".
std::string Nearest(const std::string& name)
{
    const OptionEntry* best = &kOptions[0];
    std::size_t distance = SIZE_MAX;
    for (const OptionEntry& entry : kOptions) {
        // Left in, h would be one step from any other single letter and would be suggested for it.
        if (std::string(entry.name).size() < 2)
            continue;
        const std::size_t d = EditDistance(name, entry.name);
        // Strictly less, so of equally near names the earlier one in the table wins.
        if (d < distance) {
            distance = d;
            best = &entry;
        }
    }
    return std::string(best->value ? "--" : "-") + best->name;
}

// The format goes in before its separators, and both before whatever the next argument adds. With
// -csv --separator=; the list holds the format, a comma and then a semicolon, so the user's own
// separator is applied last.
void AddMode(Options& options, Format format)
{
    Setting setting{Setting::FormatOnly, format, {}, false};
    options.settings.push_back(setting);
    // The sqlite3 shell's -csv, -tabs, -quote and -ascii set their
    // separators too; -csv keeps LF at the end of a row.
    const wchar_t* col = format == Format::Csv || format == Format::Quote ? L","
                         : format == Format::Tabs                        ? L"\t"
                         : format == Format::Ascii                       ? L"\x1F"
                                                                         : nullptr;
    if (col != nullptr)
        options.settings.push_back({Setting::ColSeparator, format, col, false});
    if (format == Format::Ascii)
        options.settings.push_back({Setting::RowSeparator, format, L"\x1E", false});
    // Insert gets no separator above, so back() is still the format setting pushed at the top; a
    // separator added for it would be changed instead.
    if (format == Format::Insert)  // sqlite3 has no -insert: as .mode insert
        options.settings.back().kind = Setting::Mode;
}

} // namespace

ParseResult ParseArguments(const std::vector<std::wstring>& args)
{
    ParseResult result;
    Options& options = result.options;
    std::vector<std::wstring> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        // An empty argument and a lone - are too short to be options and count as positional, like
        // everything after --.
        if (optionsEnded || arg.size() < 2 || arg[0] != L'-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == L"--") {
            optionsEnded = true;
            continue;
        }
        // One or two dashes are dropped, then the name is split at its first =. So --separator==
        // gives the value =, and --null= gives an empty value that still counts as given.
        std::wstring name = arg.substr(arg[1] == L'-' ? 2 : 1);
        std::wstring value;
        bool hasValue = false;
        const std::size_t equals = name.find(L'=');
        if (equals != std::wstring::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            hasValue = true;
        }
        const std::string shown = tavo_host::ToUtf8(name);
        const OptionEntry* entry = nullptr;
        for (const OptionEntry& known : kOptions)
            if (shown == known.name)
                entry = &known;
        if (entry == nullptr)
            return Fail("unknown option '" + tavo_host::ToUtf8(arg) + "' (did you mean " + Nearest(shown) + "?)");
        if (entry->value && !hasValue) {
            if (i + 1 == args.size())
                return Fail(tavo_host::ToUtf8(arg) + " needs a value");
            // The next argument is taken whatever it looks like: in --null -- the dashes become
            // the null text and do not end the options.
            value = args[++i];
        } else if (!entry->value && hasValue) {
            return Fail("-" + shown + " takes no value");
        }
        // Repeating a flag changes nothing, a repeated -init or --busy-timeout keeps the last
        // value, and repeated settings all stay in the list.
        switch (entry->action) {
        case Action::Help: options.help = true; break;
        case Action::Version: options.version = true; break;
        case Action::Interactive: options.interactive = true; break;
        case Action::Batch: options.batch = true; break;
        case Action::Create: options.create = true; break;
        case Action::ReadOnly: options.readOnly = true; break;
        case Action::Map: options.map = true; break;
        case Action::Log: options.log = true; break;
        case Action::Header: options.settings.push_back({Setting::Headers, Format::Aligned, {}, true}); break;
        case Action::NoHeader: options.settings.push_back({Setting::Headers, Format::Aligned, {}, false}); break;
        case Action::Null: options.settings.push_back({Setting::NullText, Format::Aligned, value, false}); break;
        case Action::Separator: options.settings.push_back({Setting::ColSeparator, Format::Aligned, value, false}); break;
        case Action::Newline: options.settings.push_back({Setting::RowSeparator, Format::Aligned, value, false}); break;
        case Action::Cmd: options.settings.push_back({Setting::Command, Format::Aligned, value, false}); break;
        case Action::Bail: options.bail = true; break;
        case Action::Echo: options.echo = true; break;
        case Action::Init: options.initFile = value; break;
        case Action::ModeOption: AddMode(options, entry->format); break;
        case Action::BusyTimeout:
            if (!ReadMilliseconds(value, options.busyTimeout))
                return Fail("--busy-timeout takes milliseconds, a whole number from 0 to 2147483647");
            break;
        case Action::Format: {
            const ModeEntry* mode = FindMode(value);
            if (mode == nullptr)
                return Fail("unknown format '" + tavo_host::ToUtf8(value) + "': " + ModeNames());
            // Mode, not FormatOnly: --format csv acts as .mode does, while -csv goes through
            // AddMode, which adds its separator itself.
            options.settings.push_back({Setting::Mode, mode->format, {}, false});
            break;
        }
        }
    }
    // Placed before the checks on positional arguments, so --help and --version need no database;
    // |database| and |sql| stay empty then.
    if (options.help || options.version) {
        result.ok = true;
        return result;
    }
    if (positional.empty())
        return Fail("no DATABASE given");
    if (options.interactive && positional.size() > 1)
        return Fail("--interactive reads statements from standard input: no SQL arguments");
    if (positional.front().empty())
        return Fail("DATABASE is an empty text");
    if (options.readOnly && options.create)
        return Fail("--readonly opens an existing file: not with --create");
    if (options.readOnly && positional.front() == L":memory:")
        return Fail("--readonly opens an existing file: not :memory:");
    options.database = positional.front();
    // With the database alone this range is empty, and an empty |sql| means that statements come
    // from standard input.
    options.sql.assign(positional.begin() + 1, positional.end());
    result.ok = true;
    return result;
}

std::string VersionText()
{
    return std::string("tavodb-sql ") + TAVODB_SQL_VERSION + "\n";
}

} // namespace tavosql
