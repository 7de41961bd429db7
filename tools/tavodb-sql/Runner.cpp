#include "Runner.h"

#include "Console.h"
#include "FailureReport.h"
#include "InterruptKey.h"
#include "LineEditor.h"
#include "Output.h"
#include "ResultWriter.h"
#include "Results.h"
#include "RunLog.h"
#include "RunTimer.h"
#include "ScriptLines.h"
#include "StatementSplitter.h"
#include "TAVODB.h"
#include "commands/Command.h"
#include "host_text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
    explicit Session(const Options& options)
        : m_options(options),
          m_context{m_db, m_writer, m_flags,
                    [this](const std::wstring& path) { return ReadFile(path); },
                    [this](const std::wstring& path, bool readOnly, std::string& error) {
                        return Reopen(path, readOnly, error);
                    },
                    options.database, options.readOnly}
    {
        m_flags.bail = options.bail;
        m_flags.echo = options.echo;
    }

    int Run()
    {
        if (!Connect(m_options.database, m_options.readOnly, m_options.create))
            return Failed();
        const bool shell = m_options.sql.empty() && !m_options.batch && (m_options.interactive || InputIsTerminal());
        if (!m_options.initFile.empty() && !ReadFile(m_options.initFile))
            m_failed = true;
        if (!ApplySettings())
            return Finish(false);
        if (shell)
            return RunShell();
        const bool ok = m_options.sql.empty() ? RunScript() : RunArguments();
        return Finish(ok);
    }

private:
    int Finish(bool ok)
    {
        FlushResults();
        OutputToStandardOutput();
        FlushOut();
        if (OutputFailed()) {
            ReportOutputFailure();
            return kExitFailed;
        }
        if (m_quit)
            return m_flags.exitCode != 0 ? m_flags.exitCode : (m_failed || !ok ? kExitFailed : kExitOk);
        return ok && !m_failed ? kExitOk : Failed();
    }

    // The settings and -cmd commands of the command line, in their order.
    bool ApplySettings()
    {
        OutputSettings& settings = m_writer.Settings();
        for (const Setting& setting : m_options.settings) {
            switch (setting.kind) {
            case Setting::Mode: m_writer.SetMode(setting.format); break;
            case Setting::FormatOnly: m_writer.SetFormatOnly(setting.format); break;
            case Setting::ColSeparator: settings.colSeparator = tavo_host::ToUtf8(setting.text); break;
            case Setting::RowSeparator: settings.rowSeparator = tavo_host::ToUtf8(setting.text); break;
            case Setting::Headers: m_writer.SetHeaders(setting.on); break;
            case Setting::NullText: settings.nullText = tavo_host::ToUtf8(setting.text); break;
            case Setting::Command:
                ++m_source.argument;
                m_source.oneLine = setting.text.find(L'\n') == std::wstring::npos;
                if (!RunText(setting.text)) {
                    m_failed = true;
                    if (m_quit || m_flags.bail || OutputFailed())
                        return false;
                }
                break;
            }
        }
        m_source = Source();
        return true;
    }

    bool Connect(const std::wstring& database, bool readOnly, bool create)
    {
        const std::string shown = "'" + tavo_host::ToUtf8(database) + "'";
        std::string error;
        if (Open(database, readOnly, create, error))
            return true;
        ReportLine("cannot open " + shown + ": " + error);
        return false;
    }

    bool Open(const std::wstring& database, bool readOnly, bool create, std::string& error)
    {
        // An empty file name would open a private temporary database, and
        // whatever the statements wrote would be gone when the run ends.
        if (FileName(database).empty()) {
            error = "the path names a folder, not a database file";
            return false;
        }
        // ":memory:" is SQLite's name of a database in memory: nothing to find on disk.
        const bool inMemory = database == L":memory:";
        if (m_options.busyTimeout > 0)
            m_db.SetBusyTimeout(m_options.busyTimeout);  // kept for the open that follows
        try {
            const std::wstring path = LibraryPath(database);
            if (readOnly ? m_db.ConnectReadOnly(path) : m_db.ConnectDB(path, create || inMemory)) {
                m_context.databaseName = database;
                m_context.readOnly = readOnly;
                return true;
            }
            error = std::string("no such file") + (create || readOnly ? "" : " (--create makes a new one)");
        } catch (CTAVODBException&) {
            error = LastError(m_db);
        }
        return false;
    }

    // .open: this database closed, |path| opened (created when missing, as
    // the sqlite3 shell does, unless read-only).
    bool Reopen(const std::wstring& path, bool readOnly, std::string& error)
    {
        m_db.DisconnectDB();
        if (Open(path, readOnly, !readOnly, error))
            return true;
        error = "cannot open '" + tavo_host::ToUtf8(path) + "': " + error;
        return false;
    }

    // A dot command or statements (an argument, -cmd); false when one failed.
    bool RunText(const std::wstring& text)
    {
        if (IsCommand(text)) {
            Echo(tavo_host::ToUtf8(text));
            return RunCommand(text);
        }
        return RunChunk(SplitStatements(text), tavo_host::ToUtf8(text));
    }

    // Each SQL argument in turn: a dot command, or statements. The run stops
    // at the first that fails, as the sqlite3 shell's does.
    bool RunArguments()
    {
        for (const std::wstring& text : m_options.sql) {
            ++m_source.argument;
            m_source.oneLine = text.find(L'\n') == std::wstring::npos;
            if (!RunText(text))
                return m_quit && !m_failed;
            if (m_quit)
                return true;
        }
        return true;
    }

    // A dot command; false when it failed or the run ends here (.quit, or
    // standard output gone).
    bool RunCommand(const std::wstring& line)
    {
        const CommandResult result = tavosql::RunCommand(m_context, line);
        EndOnce();
        m_quit = m_quit || result == CommandResult::Quit;
        return result == CommandResult::Done && !OutputFailed();
    }

    bool ReadFile(const std::wstring& path)
    {
        const std::unique_ptr<FileLines> lines = FileLines::Open(path);
        if (lines == nullptr) {
            ReportLine("cannot open \"" + tavo_host::ToUtf8(path) + "\"");
            return false;
        }
        ++m_reading;
        const Source outer = m_source;
        m_source = Source();
        const bool failedBefore = m_failed;
        m_failed = false;
        const bool ok = RunLines(*lines) && !m_failed;
        m_failed = failedBefore;
        m_source = outer;
        --m_reading;
        return ok;
    }

    bool RunScript()
    {
        StandardInputLines lines;
        return RunLines(lines);
    }

    // The statements and dot commands of a script, each statement run once
    // its end has been read. A line that begins with '.' where a statement
    // may begin is a dot command. A failure is reported and the script goes
    // on (it stops with bail on); false when anything failed.
    bool RunLines(LineSource& lines)
    {
        StatementSplitter splitter;
        std::string line;
        std::string typed;  // the lines of the statements not yet run, for .echo
        bool first = true;
        bool ok = true;
        while (!m_quit && lines.Next(line)) {
            if (first)
                StripByteOrderMark(line);
            first = false;
            if (splitter.AtBoundary() && IsCommand(std::string_view(line))) {
                const std::vector<Statement> rest = splitter.TakeRest();
                splitter.SkipLine();
                if (!RunChunk(rest, typed) && !GoOn(ok))
                    return false;
                typed.clear();
                std::string command = line;
                while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
                    command.pop_back();
                Echo(command);
                if (!RunCommand(tavo_host::FromUtf8(line)) && !m_quit && !GoOn(ok))
                    return false;
                continue;
            }
            splitter.Add(line);
            if (m_flags.echo)
                typed += line;
            line.clear();
            ReleaseLargeBuffer(line);
            const std::vector<Statement> complete = splitter.TakeComplete();
            if (complete.empty())
                continue;
            const bool ran = RunChunk(complete, typed);
            typed.clear();
            if (!ran && !GoOn(ok))
                return false;
        }
        if (m_quit)
            return ok;
        return RunChunk(splitter.TakeRest(), typed) ? ok : GoOn(ok) && false;
    }

    // After a failure in a script: whether it goes on (bail off, standard
    // output still there; a .read file ends at its first failure, as in the
    // sqlite3 shell); |ok| becomes false.
    bool GoOn(bool& ok)
    {
        ok = false;
        return !m_flags.bail && m_reading == 0 && !OutputFailed() && !m_quit;
    }

    void Echo(const std::string& text)
    {
        if (m_flags.echo && !text.empty())
            WriteResult(text + "\n");
    }

    // The statements that one line (or one argument) completed, |text|
    // echoed first (.echo on), then what .timer and .changes print for
    // them; false when one failed. As in the sqlite3 shell, the statements
    // after a failing one in the same line do not run.
    bool RunChunk(const std::vector<Statement>& statements, const std::string& text = std::string())
    {
        if (statements.empty())
            return true;
        Echo(TrimmedSql(text));
        const RunTimer timer;
        bool ok = true;
        for (const Statement& statement : statements) {
            ok = m_options.map ? RunMapped(statement) : RunStatement(statement);
            EndOnce();
            if (!ok || OutputFailed())
                break;
        }
        if (OutputFailed())
            return false;
        if (m_flags.timer)
            WriteResult(timer.Line());
        if (m_flags.changes)
            PrintChanges();
        return ok;
    }

    static std::string TrimmedSql(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    void PrintChanges()
    {
        std::vector<Row> rows;
        if (Query(m_db, L"SELECT changes(), total_changes()", rows) && !rows.empty() && rows[0].size() == 2)
            WriteResult("changes: " + tavo_host::ToUtf8(rows[0][0]) + "   total_changes: " +
                        tavo_host::ToUtf8(rows[0][1]) + "\n");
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
        FlushResults();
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
            if (!splitter.RestHoldsSql() && IsCommand(line)) {
                splitter.ClearRest();
                splitter.SkipLine();
                Echo(tavo_host::ToUtf8(line));
                if (!RunCommand(line) && (m_quit || OutputFailed()))
                    break;
                if (m_quit)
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
        FlushResults();
        OutputToStandardOutput();
        FlushOut();
        if (OutputFailed()) {
            ReportOutputFailure();
            return kExitFailed;
        }
        return m_quit ? m_flags.exitCode : kExitOk;
    }

    // Runs each statement; a failure is reported (with --log, the entries it
    // added to the log) and the next one runs.
    void RunTyped(const std::vector<Statement>& statements)
    {
        for (const Statement& statement : statements) {
            const std::uintmax_t logSize = m_log.Size();
            m_key->StatementBegins();
            const bool ok = RunChunk({statement});
            m_key->StatementEnds();
            if (!ok && m_options.log && !OutputFailed())
                m_log.PrintSince(logSize);
            FlushResults();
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
    Source m_source;        // where the statements come from
    bool m_quit = false;    // .quit or .exit has been given
    bool m_failed = false;  // a statement or command of a script has failed
    int m_reading = 0;      // the .read files being run, one within another
    InterruptKey* m_key = nullptr;  // the shell's, while it runs
    const RunLog m_log;
    ResultWriter m_writer;
    CTAVODBOperation m_db;
    RunFlags m_flags;
    CommandContext m_context;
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
