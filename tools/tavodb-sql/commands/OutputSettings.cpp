// The output settings: .headers, .mode, .separator, .nullvalue, .width, .show.
#include "Command.h"

#include "../Output.h"
#include "../modes/ModeText.h"
#include "host_text.h"

#include <cstdlib>

namespace tavosql {

namespace {

std::string Utf8(const std::wstring& text)
{
    return tavo_host::ToUtf8(text);
}

} // namespace

// words[0] is the command itself, so a size of 1 means no argument: the state is then reported and
// left unchanged.
CommandResult HeadersCommand(CommandContext& context, const Words& words)
{
    if (words.size() == 1) {
        WriteResult(context.writer.Headers() ? "on\n" : "off\n");
        return CommandResult::Done;
    }
    context.writer.SetHeaders(BooleanValue(words[1]));
    return CommandResult::Done;
}

CommandResult ModeCommand(CommandContext& context, const Words& words)
{
    if (words.size() == 1) {
        WriteResult(std::string(ModeOf(context.writer.GetFormat()).name) + "\n");
        return CommandResult::Done;
    }
    // Both checks run before SetMode(), so a refused command leaves the current mode and its table
    // as they were.
    const ModeEntry* mode = FindMode(words[1]);
    if (mode == nullptr)
        return Failure("unknown mode '" + Utf8(words[1]) + "': " + ModeNames());
    if (words.size() == 3 && mode->format != Format::Insert)
        return Failure("only .mode insert takes a TABLE");
    // The table name is handed over on every call: a bare .mode insert after .mode insert t1 goes
    // back to "table".
    context.writer.SetMode(mode->format, words.size() == 3 ? words[2] : L"table");
    return CommandResult::Done;
}

// words[1] is read unchecked, so this must be reached only with at least one argument. With just
// one, the row separator keeps its value.
CommandResult SeparatorCommand(CommandContext& context, const Words& words)
{
    context.writer.Settings().colSeparator = Utf8(words[1]);
    if (words.size() == 3)
        context.writer.Settings().rowSeparator = Utf8(words[2]);
    return CommandResult::Done;
}

CommandResult NullValueCommand(CommandContext& context, const Words& words)
{
    context.writer.Settings().nullText = Utf8(words[1]);
    return CommandResult::Done;
}

CommandResult WidthCommand(CommandContext& context, const Words& words)
{
    // The new list replaces the old one whole: .width 10 leaves the second column without a set
    // width, and .width alone clears them all.
    std::vector<int> widths;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // A word that is no number reads as 0, which the columnar modes take as no set width; a
        // negative number sets the width and pads on the left.
        const long width = std::wcstol(words[i].c_str(), nullptr, 10);
        // Clamped while still a long, before the cast to int could change the value: 40000 becomes
        // 30000. A number too long for wcstol comes back as the largest or smallest long and is
        // clamped too.
        widths.push_back(static_cast<int>(width > 30000 ? 30000 : width < -30000 ? -30000 : width));
    }
    context.writer.Settings().widths = widths;
    return CommandResult::Done;
}

// As the sqlite3 shell's .show lays its settings out.
CommandResult ShowCommand(CommandContext& context, const Words&)
{
    const OutputSettings& settings = context.writer.Settings();
    std::string widths;
    // Each width is followed by a blank, the last one included: 10 and -5 show as "10 -5 ".
    for (const int width : settings.widths)
        widths += std::to_string(width) + " ";
    std::string out;
    // Labels are padded to the 12 characters of "colseparator" so that the colons line up; a new
    // setting has to keep to that.
    out += "        echo: " + std::string(context.flags.echo ? "on" : "off") + "\n";
    out += "     headers: " + std::string(context.writer.Headers() ? "on" : "off") + "\n";
    out += "        mode: " + std::string(ModeOf(context.writer.GetFormat()).name) + "\n";
    out += "   nullvalue: \"" + Escaped(settings.nullText) + "\"\n";
    out += "      output: " + OutputName() + "\n";
    out += "colseparator: \"" + Escaped(settings.colSeparator) + "\"\n";
    out += "rowseparator: \"" + Escaped(settings.rowSeparator) + "\"\n";
    out += "       width: " + widths + "\n";
    out += "    filename: " + Utf8(context.databaseName) + "\n";
    out += "        bail: " + std::string(context.flags.bail ? "on" : "off") + "\n";
    out += "       timer: " + std::string(context.flags.timer ? "on" : "off") + "\n";
    out += "     changes: " + std::string(context.flags.changes ? "on" : "off") + "\n";
    WriteResult(out);
    return CommandResult::Done;
}

} // namespace tavosql
