// Files and databases: .output, .once, .open.
#include "Command.h"

#include "../Output.h"

namespace tavosql {

CommandResult OutputCommand(CommandContext&, const Words& words)
{
    if (words.size() == 1 || words[1] == L"stdout") {
        OutputToStandardOutput();
        return CommandResult::Done;
    }
    std::string error;
    if (!OutputToFile(words[1], false, error))
        return Failure(error);
    return CommandResult::Done;
}

CommandResult OnceCommand(CommandContext&, const Words& words)
{
    std::string error;
    if (!OutputToFile(words[1], true, error))
        return Failure(error);
    return CommandResult::Done;
}

CommandResult OpenCommand(CommandContext& context, const Words& words)
{
    bool readOnly = false;
    std::wstring file;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == L"--readonly" || words[i] == L"-readonly")
            readOnly = true;
        else if (file.empty())
            file = words[i];
        else
            return Failure("usage: .open [--readonly] FILE");
    }
    if (file.empty())
        return Failure("usage: .open [--readonly] FILE");
    std::string error;
    if (!context.open(file, readOnly, error))
        return Failure(error);
    return CommandResult::Done;
}

} // namespace tavosql
