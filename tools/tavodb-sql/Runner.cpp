#include "Runner.h"

#include "Console.h"
#include "ErrorLog.h"
#include "OutputFormat.h"
#include "StatementSplitter.h"
#include "TAVODB.h"
#include "host_text.h"
#include "log_location.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavosql {

namespace {

const char kPrefix[] = "tavodb-sql: ";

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
    }

    int Run()
    {
        if (!Connect())
            return Failed();
        const std::vector<std::wstring> statements =
            m_options.sql.empty() ? ReadStatements() : m_options.sql;
        for (const std::wstring& sql : statements)
            if (!RunOne(sql))
                return Failed();
        std::fflush(stdout);
        return kExitOk;
    }

private:
    bool Connect()
    {
        const std::wstring path = LibraryPath(m_options.database);
        try {
            if (m_db.ConnectDB(path, m_options.create))
                return true;
            Report("cannot open '" + tavo_host::ToUtf8(m_options.database) + "': no such file" +
                   (m_options.create ? "" : " (--create makes a new one)"));
        } catch (CTAVODBException& e) {
            Report("cannot open '" + tavo_host::ToUtf8(m_options.database) + "': " + tavo_host::ToUtf8(e.GetMsg()));
        }
        return false;
    }

    static std::vector<std::wstring> ReadStatements()
    {
        std::wstring input = tavo_host::FromUtf8(ReadAllInput());
        if (!input.empty() && input[0] == L'\uFEFF')
            input.erase(0, 1);  // a byte-order mark, as editors on Windows write
        return SplitStatements(input);
    }

    bool RunOne(const std::wstring& sql)
    {
        const std::uintmax_t logSize = LogSize(m_logPath);
        bool ok = false;
        bool raised = false;
        std::string message;
        try {
            ok = m_options.map ? m_db.ReadMapFromTable(sql) : m_db.ReadFromTable(sql);
        } catch (CTAVODBException& e) {
            raised = true;
            message = tavo_host::ToUtf8(e.GetMsg());
        }
        // Rows captured before a failure are part of what the statement did.
        m_writer.Write(TakeRows(m_db, m_options.map));
        if (ok)
            return true;
        if (!raised) {
            const LogEntry entry = LastEntryAfter(m_logPath, logSize);
            message = entry.message;
            if (message.empty())
                message = entry.found ? "statement failed with code " + std::to_string(entry.code)
                                      : "statement failed";
        }
        std::fflush(stdout);
        Report(message);
        return false;
    }

    static void Report(const std::string& message) { WriteErr(kPrefix + message + "\n"); }

    int Failed()
    {
        std::fflush(stdout);
        if (m_options.log) {
            if (m_logPath.empty()) {
                Report("no error log: the TAVODB library is not loaded under its own name");
            } else {
                WriteErr(std::string(kPrefix) + "error log " + PathText(m_logPath) + ":\n");
                WriteErr(tavo_host::ReadErrorLog(m_logPath));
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
    Session session(options);
    return session.Run();
}

} // namespace tavosql
