#include "Runner.h"

#include "Console.h"
#include "DotCommands.h"
#include "FailureReport.h"
#include "InterruptKey.h"
#include "LineEditor.h"
#include "OutputFormat.h"
#include "Results.h"
#include "RunLog.h"
#include "StatementSplitter.h"
#include "TAVODB.h"
#include "host_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavosql {

namespace {

const char kPrompt[] = "tavodb> ";
const char kContinuationPrompt[] = "   ...> ";

// The file name part of a database path: the text after its last folder
// separator ('/' or '\\' on both systems).
std::wstring FileName(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"/\\");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// Strips a UTF-8 byte-order mark, as editors on Windows write one.
void StripByteOrderMark(std::string& line)
{
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
}

class Session
{
public:
    explicit Session(const Options& options) : m_options(options), m_writer(options.format), m_commands(m_db, m_writer)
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
        const bool ok = m_options.sql.empty() ? RunScript() : RunArguments();
        FlushOut();
        if (OutputFailed()) {
            ReportOutputFailure();
            return kExitFailed;
        }
        return ok ? kExitOk : Failed();
    }

private:
    bool Connect()
    {
        const std::wstring& database = m_options.database;
        const std::string shown = "'" + tavo_host::ToUtf8(database) + "'";
        // An empty file name would open a private temporary database, and
        // whatever the statements wrote would be gone when the run ends.
        if (FileName(database).empty()) {
            ReportLine("cannot open " + shown + ": the path names a folder, not a database file");
            return false;
        }
        // ":memory:" is SQLite's name of a database in memory: nothing to find on disk.
        const bool inMemory = database == L":memory:";
        if (m_options.busyTimeout > 0)
            m_db.SetBusyTimeout(m_options.busyTimeout);  // kept for the open that follows
        try {
            const std::wstring path = LibraryPath(database);
            if (m_options.readOnly ? m_db.ConnectReadOnly(path) : m_db.ConnectDB(path, m_options.create || inMemory))
                return true;
            ReportLine("cannot open " + shown + ": no such file" +
                       (m_options.create || m_options.readOnly ? "" : " (--create makes a new one)"));
        } catch (CTAVODBException&) {
            ReportLine("cannot open " + shown + ": " + LastError(m_db));
        }
        return false;
    }

    // Each SQL argument in turn: a dot command, or statements.
    bool RunArguments()
    {
        for (const std::wstring& text : m_options.sql) {
            ++m_source.argument;
            m_source.oneLine = text.find(L'\n') == std::wstring::npos;
            if (DotCommands::IsCommand(text)) {
                if (!RunCommand(text))
                    return m_quit;
            } else if (!RunAll(SplitStatements(text))) {
                return false;
            }
        }
        return true;
    }

    // A dot command; false when the run ends here (a failure, .quit, or
    // standard output gone).
    bool RunCommand(const std::wstring& line)
    {
        const CommandResult result = m_commands.Run(line);
        m_quit = result == CommandResult::Quit;
        return result == CommandResult::Done && !OutputFailed();
    }

    // The statements and dot commands of standard input, each statement run
    // once its end has been read. A line that begins with '.' where a
    // statement may begin is a dot command.
    bool RunScript()
    {
        StatementSplitter splitter;
        std::string line;
        bool first = true;
        while (ReadScriptLine(line)) {
            if (first)
                StripByteOrderMark(line);
            first = false;
            if (splitter.AtBoundary() && DotCommands::IsCommand(line)) {
                if (!RunAll(splitter.TakeRest()))
                    return false;
                splitter.SkipLine();
                if (!RunCommand(tavo_host::FromUtf8(line)))
                    return m_quit;
                continue;
            }
            splitter.Add(line);
            if (!RunAll(splitter.TakeComplete()))
                return false;
        }
        return RunAll(splitter.TakeRest());
    }

    // Runs |statements| in turn; false at the first that fails, or once
    // standard output is gone.
    bool RunAll(const std::vector<Statement>& statements)
    {
        for (const Statement& statement : statements)
            if (!(m_options.map ? RunMapped(statement) : RunStatement(statement)) || OutputFailed())
                return false;
        return true;
    }

    // One statement, its rows written as they arrive; stopped once standard
    // output is gone.
    bool RunStatement(const Statement& statement)
    {
        bool ok = false;
        m_writer.Begin();
        try {
            ok = m_db.ForEachTypedRow(statement.sql, {}, [this](const Cells& cells) {
                m_writer.Add(cells, m_db.GetColumnNames());
                return !OutputFailed();
            });
        } catch (CTAVODBException&) {
            ok = false;  // the object keeps the code and message
        }
        // Rows read before a failure are part of what the statement did.
        m_writer.End(ok, !m_db.GetColumnNames().empty());
        return ok || Fail(statement);
    }

    // One statement through the keyed container: its rows sorted by key.
    bool RunMapped(const Statement& statement)
    {
        bool ok = false;
        try {
            ok = m_db.ReadMapFromTable(statement.sql);
        } catch (CTAVODBException&) {
            ok = false;
        }
        m_writer.Write(TakeRows(m_db, true), m_db.GetColumnNames(), ok);
        return ok || Fail(statement);
    }

    bool Fail(const Statement& statement)
    {
        FlushOut();
#ifndef _WIN32
        // After the ^C that the terminal showed wherever the rows had left the cursor.
        if (m_key != nullptr && m_db.GetLastErrorCode() == TAVODB_INTERRUPT && InputIsTerminal())
            WriteErr("\n");
#endif
        WriteErr(FailureReport(LastError(m_db), statement, m_source, m_db.GetLastErrorOffset()));
        return false;
    }

    // The interactive shell: a prompt per line, each statement run once it is
    // complete, dot commands between statements. Failures are reported and
    // the shell goes on. Ctrl+C stops the running statement, or drops the
    // one being typed.
    int RunShell()
    {
        if (InputIsTerminal())
            WriteOut("tavodb-sql " TAVODB_SQL_VERSION " on " + tavo_host::ToUtf8(m_options.database) +
                     "\nStatements end with ';'. \".help\" lists the commands, \".quit\" leaves.\n");
        InterruptKey key(m_db);
        LineEditor editor(key);
        m_key = &key;
        StatementSplitter splitter;
        std::wstring line;
        for (;;) {
            const LineRead read = editor.Read(splitter.RestHoldsSql() ? kContinuationPrompt : kPrompt, line);
            if (read == LineRead::Interrupted) {
                splitter.ClearRest();
                continue;
            }
            if (read == LineRead::End) {
                WriteOut("\n");
                RunTyped(splitter.TakeRest());  // the end of input ends the statement
                break;
            }
            if (!splitter.RestHoldsSql() && DotCommands::IsCommand(line)) {
                splitter.ClearRest();
                splitter.SkipLine();
                if (!RunCommand(line) && (m_quit || OutputFailed()))
                    break;
                continue;
            }
            splitter.Add(tavo_host::ToUtf8(line) + "\n");
            RunTyped(splitter.TakeComplete());
            if (OutputFailed())
                break;
            if (!splitter.RestHoldsSql())
                splitter.ClearRest();  // white space and comments: the next line starts afresh
        }
        m_key = nullptr;
        FlushOut();
        if (OutputFailed()) {
            ReportOutputFailure();
            return kExitFailed;
        }
        return kExitOk;
    }

    // Runs each statement; a failure is reported (with --log, the entries it
    // added to the log) and the next one runs.
    void RunTyped(const std::vector<Statement>& statements)
    {
        for (const Statement& statement : statements) {
            const std::uintmax_t logSize = m_log.Size();
            m_key->StatementBegins();
            const bool ok = RunAll({statement});
            m_key->StatementEnds();
            if (!ok && m_options.log && !OutputFailed())
                m_log.PrintSince(logSize);
            FlushOut();
            if (OutputFailed())
                return;
        }
    }

    int Failed()
    {
        FlushOut();
        if (m_options.log)
            m_log.Print();
        return kExitFailed;
    }

    const Options& m_options;
    Source m_source;      // where the statements come from
    bool m_quit = false;  // .quit has been given
    InterruptKey* m_key = nullptr;  // the shell's, while it runs
    const RunLog m_log;
    ResultWriter m_writer;
    CTAVODBOperation m_db;
    DotCommands m_commands;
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
