// Files and databases: .output, .once, .open, .dump, .import, .backup,
// .restore.
#include "Command.h"

#include "../Console.h"
#include "../Output.h"
#include "BackupRestore.h"
#include "Dump.h"
#include "Import.h"
#include "host_text.h"

#include <cwchar>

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

CommandResult DumpCommand(CommandContext& context, const Words& words)
{
    const std::vector<std::wstring> patterns(words.begin() + 1, words.end());
    std::string error;
    std::string piece;
    const bool ok = WriteDump(context.db, patterns,
                              [&piece](std::string_view utf8) {
                                  piece.assign(utf8);
                                  WriteResult(piece);
                                  return !OutputFailed();
                              },
                              error);
    return ok ? CommandResult::Done : Failure(error);
}

// .import [--csv] [--ascii] [--skip N] FILE TABLE: without --csv, the
// separators of the output settings (csv's CR LF read as LF).
CommandResult ImportCommand(CommandContext& context, const Words& words)
{
    ImportOptions options;
    const OutputSettings& settings = context.writer.Settings();
    options.csv = false;
    options.colSeparator = tavo_host::FromUtf8(settings.colSeparator);
    options.rowSeparator = tavo_host::FromUtf8(settings.rowSeparator);
    std::vector<std::wstring> names;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == L"--csv" || words[i] == L"-csv") {
            options.csv = true;
        } else if (words[i] == L"--ascii" || words[i] == L"-ascii") {
            options.colSeparator = L"\x1F";
            options.rowSeparator = L"\x1E";
        } else if ((words[i] == L"--skip" || words[i] == L"-skip") && i + 1 < words.size()) {
            options.skip = std::wcstoul(words[++i].c_str(), nullptr, 10);
        } else if (!words[i].empty() && words[i][0] == L'-' && names.empty()) {
            return Failure("unknown option to .import: " + tavo_host::ToUtf8(words[i]));
        } else {
            names.push_back(words[i]);
        }
    }
    if (names.size() != 2)
        return Failure("usage: .import [--csv] [--ascii] [--skip N] FILE TABLE");
    std::string error;
    const bool ok = ImportFile(context.db, names[0], names[1], options, error);
    if (!ok)
        return Failure(error);
    if (!error.empty())
        WriteErr(error + "\n");  // warnings of a run that went on
    return CommandResult::Done;
}

namespace {

// The [DB] FILE of .backup and .restore.
void DatabaseAndFile(const Words& words, std::wstring& schema, std::wstring& file)
{
    schema = words.size() == 3 ? words[1] : L"main";
    file = words.back();
}

} // namespace

CommandResult BackupCommand(CommandContext& context, const Words& words)
{
    std::wstring schema;
    std::wstring file;
    DatabaseAndFile(words, schema, file);
    std::string error;
    return BackupDatabase(context.db, schema, file, error) ? CommandResult::Done : Failure(error);
}

CommandResult RestoreCommand(CommandContext& context, const Words& words)
{
    std::wstring schema;
    std::wstring file;
    DatabaseAndFile(words, schema, file);
    std::string error;
    return RestoreDatabase(context.db, schema, file, error) ? CommandResult::Done : Failure(error);
}

} // namespace tavosql
