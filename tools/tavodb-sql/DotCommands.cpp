#include "DotCommands.h"

#include "Console.h"
#include "Options.h"
#include "Results.h"
#include "host_text.h"

#include <utility>
#include <vector>

namespace tavosql {

namespace {

const char kHelp[] =
    "Statements end with ';' and run as soon as one is complete; the end of\n"
    "input (Ctrl+D; Ctrl+Z, Enter on Windows) runs an unfinished one.\n"
    ".tables             the tables and views of the database\n"
    ".schema [TABLE]     the CREATE statements (of TABLE and its indexes and triggers)\n"
    ".headers on|off     column names as the first row (table, csv, tsv); until\n"
    "                    this says otherwise, on for table only\n"
    ".mode FORMAT        the output format: table, csv, tsv or json\n"
    ".help               this text\n"
    ".quit               leave the shell (so does .exit)\n";

// |text| cut at runs of white space.
std::vector<std::wstring> Words(const std::wstring& text)
{
    std::vector<std::wstring> words;
    std::wstring word;
    for (const wchar_t c : text) {
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

template <typename Text>
bool StartsWithDot(const Text& line)
{
    for (const auto c : line) {
        if (c != ' ' && c != '\t')
            return c == '.';
    }
    return false;
}

CommandResult Failure(const std::string& message)
{
    ReportLine(message);
    return CommandResult::Failed;
}

} // namespace

bool DotCommands::IsCommand(std::wstring_view line)
{
    return StartsWithDot(line);
}

bool DotCommands::IsCommand(std::string_view line)
{
    return StartsWithDot(line);
}

CommandResult DotCommands::Run(const std::wstring& line)
{
    const std::vector<std::wstring> words = Words(line);
    const std::wstring& name = words.front();
    const std::size_t arguments = words.size() - 1;
    CommandResult result = CommandResult::Done;
    if (name == L".quit" || name == L".exit")
        return CommandResult::Quit;
    if (name == L".help" && arguments == 0) {
        WriteOut(kHelp);
    } else if (name == L".tables" && arguments == 0) {
        std::vector<Row> rows;
        if (!Query(L"SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND "
                   L"name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                   rows))
            return CommandResult::Failed;
        for (const Row& row : rows)
            WriteOut(tavo_host::ToUtf8(row.at(0)) + "\n");
    } else if (name == L".schema" && arguments <= 1) {
        std::wstring sql = L"SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL";
        if (arguments == 1)
            sql += L" AND lower(tbl_name) = lower(" + TAVO::SqlLiteral(words[1]) + L")";
        std::vector<Row> rows;
        if (!Query(sql + L" ORDER BY rowid", rows))
            return CommandResult::Failed;
        for (const Row& row : rows)
            WriteOut(tavo_host::ToUtf8(row.at(0)) + ";\n");
    } else if (name == L".headers" && arguments <= 1) {
        if (arguments == 0)
            WriteOut(m_writer.Headers() ? "on\n" : "off\n");
        else if (words[1] == L"on" || words[1] == L"off")
            m_writer.SetHeaders(words[1] == L"on");
        else
            result = Failure("usage: .headers on|off");
    } else if (name == L".mode" && arguments <= 1) {
        Format format = m_writer.GetFormat();
        if (arguments == 0)
            WriteOut(std::string(FormatName(format)) + "\n");
        else if (ReadFormat(words[1], format))
            m_writer.SetFormat(format);
        else
            result = Failure("unknown format '" + tavo_host::ToUtf8(words[1]) + "': table, csv, tsv or json");
    } else if (name == L".help" || name == L".tables" || name == L".schema" || name == L".headers" ||
               name == L".mode") {
        result = Failure("wrong arguments to " + tavo_host::ToUtf8(name) + " (try .help)");
    } else {
        result = Failure("unknown command '" + tavo_host::ToUtf8(name) + "' (try .help)");
    }
    FlushOut();
    return result;
}

bool DotCommands::Query(const std::wstring& sql, std::vector<Row>& rows)
{
    bool ok = false;
    try {
        ok = m_db.ReadFromTable(sql);
    } catch (CTAVODBException&) {
        ok = false;
    }
    rows = TakeRows(m_db, false);
    if (!ok) {
        ReportLine(LastError(m_db));
        rows.clear();
        FlushOut();
    }
    return ok;
}

} // namespace tavosql
