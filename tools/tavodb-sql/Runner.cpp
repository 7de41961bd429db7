#include "Runner.h"

#include "Console.h"
#include "OutputFormat.h"
#include "StatementSplitter.h"
#include "TAVODB.h"
#include "host_text.h"
#include "log_location.h"

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavosql {

namespace {

const char kPrefix[] = "tavodb-sql: ";
const char kPrompt[] = "tavodb> ";
const char kContinuationPrompt[] = "   ...> ";

const char kShellHelp[] =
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

// |text| as an SQL string literal.
std::wstring SqlLiteral(const std::wstring& text)
{
    std::wstring out = L"'";
    for (const wchar_t c : text) {
        if (c == L'\'')
            out += L'\'';
        out += c;
    }
    return out + L"'";
}

// Moves the cells of a row into |out|, releasing each.
Row TakeCells(std::vector<wchar_t*>& cells)
{
    Row row;
    row.reserve(cells.size());
    for (wchar_t*& cell : cells) {
        row.emplace_back(cell != nullptr ? cell : L"");
        delete[] cell;
        cell = nullptr;
    }
    cells.clear();
    return row;
}

// The rows the last read left in its container, as text; the container is
// emptied and every cell released.
std::vector<Row> TakeRows(CTAVODBOperation& db, bool map)
{
    std::vector<Row> rows;
    if (map) {
        auto& keyed = db.GetMapTableValues();
        for (auto& entry : keyed) {
            Row row = TakeCells(entry.second);
            row.insert(row.begin(), entry.first);
            rows.push_back(std::move(row));
        }
        keyed.clear();
    } else {
        auto& table = db.GetTableValues();
        for (auto& cells : table)
            rows.push_back(TakeCells(cells));
        table.clear();
    }
    return rows;
}

// The size of the log at |path| now (0 when there is none): entries written
// later lie beyond it.
std::uintmax_t LogSize(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uintmax_t size = path.empty() ? 0 : std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// A path as UTF-8 text.
std::string PathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    return tavo_host::ToUtf8(path.wstring());
#else
    return path.string();  // the bytes the system knows, UTF-8 by convention
#endif
}

class Session
{
public:
    explicit Session(const Options& options)
        : m_options(options), m_logPath(tavo_host::ErrorLogPath()), m_writer(options.format)
    {
        if (options.header >= 0)
            m_writer.SetHeaders(options.header != 0);
        m_writer.SetNullText(options.nullText);
    }

    int Run()
    {
        if (!Connect())
            return Failed();
        if (m_options.sql.empty() && (m_options.interactive || InputIsTerminal()))
            return RunShell();
        const std::vector<std::wstring> statements =
            m_options.sql.empty() ? ReadStatements() : m_options.sql;
        for (const std::wstring& sql : statements)
            if (!RunOne(sql))
                return Failed();
        FlushOut();
        return kExitOk;
    }

private:
    bool Connect()
    {
        const std::wstring path = LibraryPath(m_options.database);
        if (m_options.busyTimeout > 0)
            m_db.SetBusyTimeout(m_options.busyTimeout);  // kept for the open that follows
        try {
            if (m_db.ConnectDB(path, m_options.create))
                return true;
            Report("cannot open '" + tavo_host::ToUtf8(m_options.database) + "': no such file" +
                   (m_options.create ? "" : " (--create makes a new one)"));
        } catch (CTAVODBException&) {
            Report("cannot open '" + tavo_host::ToUtf8(m_options.database) + "': " + LastError());
        }
        return false;
    }

    // The message of the object's last failure, as the library keeps it (the
    // error log may be unwritable, or another run's).
    std::string LastError() const
    {
        const std::string message = tavo_host::ToUtf8(m_db.GetLastErrorMessage());
        if (!message.empty())
            return message;
        return "failed with code " + std::to_string(m_db.GetLastErrorCode());
    }

    static std::vector<std::wstring> ReadStatements()
    {
        std::wstring input = tavo_host::FromUtf8(ReadAllInput());
        if (!input.empty() && input[0] == L'\uFEFF')
            input.erase(0, 1);  // a byte-order mark, as editors on Windows write
        return SplitStatements(input);
    }

    // Runs every statement of |text|; false at the first that fails.
    bool RunOne(const std::wstring& text)
    {
        for (const std::wstring& sql : SplitStatements(text))
            if (!(m_options.map ? RunMapped(sql) : RunStatement(sql)))
                return false;
        return true;
    }

    // One statement, its rows written as they arrive.
    bool RunStatement(const std::wstring& sql)
    {
        bool ok = false;
        m_writer.Begin();
        try {
            ok = m_db.ForEachRow(sql, {}, [this](const Cells& cells) {
                m_writer.Add(cells, m_db.GetColumnNames());
                return true;
            });
        } catch (CTAVODBException&) {
            ok = false;  // the object keeps the code and message
        }
        // Rows read before a failure are part of what the statement did.
        m_writer.End();
        return ok || Fail();
    }

    // One statement through the keyed container: its rows sorted by key.
    bool RunMapped(const std::wstring& sql)
    {
        bool ok = false;
        try {
            ok = m_db.ReadMapFromTable(sql);
        } catch (CTAVODBException&) {
            ok = false;
        }
        m_writer.Write(TakeRows(m_db, true), m_db.GetColumnNames());
        return ok || Fail();
    }

    bool Fail()
    {
        FlushOut();
        Report(LastError());
        return false;
    }

    static void Report(const std::string& message) { WriteErr(kPrefix + message + "\n"); }

    // The interactive shell: a prompt per line, each statement run once it is
    // complete, dot commands between statements. Failures are reported and
    // the shell goes on.
    int RunShell()
    {
        if (InputIsTerminal())
            WriteOut("tavodb-sql " TAVODB_SQL_VERSION " on " + tavo_host::ToUtf8(m_options.database) +
                     "\nStatements end with ';'. \".help\" lists the commands, \".quit\" leaves.\n");
        std::wstring pending;
        std::wstring line;
        for (;;) {
            WriteOut(pending.empty() ? kPrompt : kContinuationPrompt);
            FlushOut();
            if (!ReadInputLine(line)) {
                WriteOut("\n");
                if (HoldsSql(pending))
                    RunTyped(pending);  // the end of input ends the statement
                break;
            }
            if (pending.empty() && IsCommand(line)) {
                if (!Command(Words(line)))
                    break;
                continue;
            }
            pending += line;
            pending += L'\n';
            TypedText typed = SplitTyped(pending);
            for (const std::wstring& sql : typed.complete)
                RunTyped(sql);
            pending = typed.restHoldsSql ? std::move(typed.rest) : std::wstring();
        }
        FlushOut();
        return kExitOk;
    }

    void RunTyped(const std::wstring& sql)
    {
        const std::uintmax_t logSize = LogSize(m_logPath);
        if (!RunOne(sql) && m_options.log && !m_logPath.empty()) {
            const std::string log = tavo_host::ReadErrorLog(m_logPath);
            if (logSize < log.size())
                WriteErr(log.substr(static_cast<std::size_t>(logSize)));
        }
        FlushOut();
    }

    static bool IsCommand(const std::wstring& line)
    {
        const std::size_t first = line.find_first_not_of(L" \t");
        return first != std::wstring::npos && line[first] == L'.';
    }

    // Runs a dot command; false for .quit.
    bool Command(const std::vector<std::wstring>& words)
    {
        const std::wstring& name = words.front();
        const std::size_t arguments = words.size() - 1;
        if (name == L".quit" || name == L".exit")
            return false;
        if (name == L".help" && arguments == 0) {
            WriteOut(kShellHelp);
        } else if (name == L".tables" && arguments == 0) {
            for (const Row& row : Query(L"SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND "
                                        L"name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"))
                WriteOut(tavo_host::ToUtf8(row.at(0)) + "\n");
        } else if (name == L".schema" && arguments <= 1) {
            std::wstring sql = L"SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL";
            if (arguments == 1)
                sql += L" AND lower(tbl_name) = lower(" + SqlLiteral(words[1]) + L")";
            for (const Row& row : Query(sql + L" ORDER BY rowid"))
                WriteOut(tavo_host::ToUtf8(row.at(0)) + ";\n");
        } else if (name == L".headers" && arguments <= 1) {
            if (arguments == 0)
                WriteOut(m_writer.Headers() ? "on\n" : "off\n");
            else if (words[1] == L"on" || words[1] == L"off")
                m_writer.SetHeaders(words[1] == L"on");
            else
                Report("usage: .headers on|off");
        } else if (name == L".mode" && arguments <= 1) {
            Format format = m_writer.GetFormat();
            if (arguments == 0)
                WriteOut(std::string(FormatName(format)) + "\n");
            else if (ReadFormat(words[1], format))
                m_writer.SetFormat(format);
            else
                Report("unknown format '" + tavo_host::ToUtf8(words[1]) + "': table, csv, tsv or json");
        } else if (name == L".help" || name == L".tables" || name == L".schema" || name == L".headers" ||
                   name == L".mode") {
            Report("wrong arguments to " + tavo_host::ToUtf8(name) + " (try .help)");
        } else {
            Report("unknown command '" + tavo_host::ToUtf8(name) + "' (try .help)");
        }
        FlushOut();
        return true;
    }

    // The rows of a query of the shell's own; a failure is reported.
    std::vector<Row> Query(const std::wstring& sql)
    {
        bool ok = false;
        try {
            ok = m_db.ReadFromTable(sql);
        } catch (CTAVODBException&) {
            ok = false;
        }
        std::vector<Row> rows = TakeRows(m_db, false);
        if (!ok) {
            Report(LastError());
            rows.clear();
        }
        return rows;
    }

    int Failed()
    {
        FlushOut();
        if (m_options.log) {
            if (m_logPath.empty()) {
                Report("no error log: the TAVODB library is not loaded under its own name");
            } else {
                const std::string log = tavo_host::ReadErrorLog(m_logPath);
                if (log.empty()) {
                    Report("the error log " + PathText(m_logPath) + " cannot be read");
                } else {
                    WriteErr(std::string(kPrefix) + "error log " + PathText(m_logPath) + ":\n");
                    WriteErr(log);
                }
            }
        }
        return kExitFailed;
    }

    const Options& m_options;
    const std::filesystem::path m_logPath;
    ResultWriter m_writer;
    CTAVODBOperation m_db;
};

} // namespace

std::wstring LibraryPath(std::wstring path)
{
#ifdef _WIN32
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    if (path.find(L'\\') == std::wstring::npos)
        path.insert(0, L".\\");
#else
    if (path.find_first_of(L"/\\") == std::wstring::npos)
        path.insert(0, L"./");
#endif
    return path;
}

int RunStatements(const Options& options)
{
    const BackgroundFlush flush;
    Session session(options);
    return session.Run();
}

} // namespace tavosql
