// Script control: .read, .bail, .echo, .timer, .changes, .print, .exit and
// .quit, .help.
#include "Command.h"

#include "../Output.h"
#include "host_text.h"

#include <cstdlib>

namespace tavosql {

// The outcome of the file becomes the outcome of the command: a false from readFile is reported as
// Failed, like any other failing command.
CommandResult ReadCommand(CommandContext& context, const Words& words)
{
    return context.readFile(words[1]) ? CommandResult::Done : CommandResult::Failed;
}

CommandResult BailCommand(CommandContext& context, const Words& words)
{
    context.flags.bail = BooleanValue(words[1]);
    return CommandResult::Done;
}

CommandResult EchoCommand(CommandContext& context, const Words& words)
{
    context.flags.echo = BooleanValue(words[1]);
    return CommandResult::Done;
}

CommandResult TimerCommand(CommandContext& context, const Words& words)
{
    context.flags.timer = BooleanValue(words[1]);
    return CommandResult::Done;
}

CommandResult ChangesCommand(CommandContext& context, const Words& words)
{
    context.flags.changes = BooleanValue(words[1]);
    return CommandResult::Done;
}

// Joins the arguments with single blanks, whatever parted them in the input; .print alone writes
// an empty line.
CommandResult PrintCommand(CommandContext&, const Words& words)
{
    std::string out;
    for (std::size_t i = 1; i < words.size(); ++i)
        out += (i > 1 ? " " : "") + tavo_host::ToUtf8(words[i]);
    WriteResult(out + "\n");
    return CommandResult::Done;
}

// .exit CODE reads CODE as C's atoi does (the sqlite3 shell's way): its
// leading digits, 0 when none.
CommandResult ExitCommand(CommandContext& context, const Words& words)
{
    context.flags.exitCode = words.size() > 1 ? static_cast<int>(std::wcstol(words[1].c_str(), nullptr, 10)) : 0;
    // Nothing ends here: the code waits in the flags, and Quit tells the caller to stop.
    return CommandResult::Quit;
}

namespace {

// |text| cut into lines of at most 76 characters at its blanks.
std::string Wrapped(const std::string& text)
{
    std::string out;
    std::string line;
    std::size_t start = 0;
    // Greedy filling: words gather in |line|, which moves to |out| when the next word no longer
    // fits.
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        // The last word has no blank after it and runs to the end of the text; |start| then passes
        // the size and the loop ends.
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the blank before the word: a line of 70 takes a word of 5 (76) but not one of 6
        // (77). The test for an empty line lets a word longer than 76 stand whole on its own line,
        // with no empty line before it.
        if (!line.empty() && line.size() + 1 + word.size() > 76) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The last line never met a word that pushed it out, so it is still in |line| and is added
    // here.
    return out + line + "\n";
}

} // namespace

CommandResult HelpCommand(CommandContext&, const Words&)
{
    // The command list and the mode names are fetched rather than spelled out; ModeNames() also
    // serves the error of .mode, so both name the same modes.
    WriteResult("Statements end with ';' and run as soon as one is complete; the end of\n"
                "input (Ctrl+D; Ctrl+Z, Enter on Windows) runs an unfinished one. Ctrl+C\n"
                "stops a running statement, or drops one half typed.\n" +
                CommandHelp() + Wrapped("MODE is one of " + ModeNames() + " (tavodb-sql --help says what each writes)"));
    return CommandResult::Done;
}

} // namespace tavosql
