// Shared helpers of the test programs: temporary folders, paths as the
// library takes them, the error log's file, raw SQLite access for set-up,
// and release of the cells the library hands out.
#ifndef TAVODB_TESTS_TESTSUPPORT_H
#define TAVODB_TESTS_TESTSUPPORT_H

#include "TAVODB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavotest {

namespace fs = std::filesystem;

// UTF-8 <-> wide text, written independently of the library's codec (valid
// input only).
std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

// Native paths <-> wide text as the library takes it.
fs::path ToPath(const std::wstring& text);
std::wstring ToWide(const fs::path& path);

// A row as a ForEachRow visitor saw it, copied out: nullopt for NULL.
using VisitedRow = std::vector<std::optional<std::wstring>>;
inline VisitedRow CopyCells(const std::vector<const wchar_t*>& cells)
{
    VisitedRow row;
    row.reserve(cells.size());
    for (const wchar_t* cell : cells)
        row.push_back(cell ? std::optional<std::wstring>(cell) : std::nullopt);
    return row;
}

// The folder separator that ConnectDB splits at on every platform.
inline const wchar_t kSep = L'\\';
// |folder|, a backslash, |name|: a database path as ConnectDB takes it.
std::wstring DbPath(const fs::path& folder, const std::wstring& name);

// The full path of this test program, as the start-up block shows it.
std::wstring ExecutablePath();

// The error log beside the loaded library.
fs::path LogPath();
std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& bytes);
// |size| pseudo-random bytes, the same for the same |seed|.
std::string RandomBytes(std::size_t size, std::uint32_t seed);
// The names in |folder|, sorted.
std::vector<std::string> Listing(const fs::path& folder);
// The names of |folder|'s entries, sorted, as wide text.
std::vector<std::wstring> Entries(const fs::path& folder);

// One typed value as a test compares it (a NaN equals a NaN).
struct Seen
{
    TAVO::ValueType type = TAVO::ValueType::Null;
    long long integer = 0;
    double real = 0;
    std::optional<std::wstring> text;
    std::string bytes;
    unsigned int size = 0;
    bool operator==(const Seen& other) const;
};
Seen See(const TAVO::Cell& cell);
std::ostream& operator<<(std::ostream& out, const Seen& seen);
// The rows ForEachTypedRow gives for |sql| with |params|, each value as
// seen; fails the test when the call fails. Inline: the programs that run
// the shell alone do not link the library.
inline std::vector<std::vector<Seen>> TypedRows(CTAVODBOperation& db, const std::wstring& sql,
                                                const std::vector<TAVO::Value>& params = {})
{
    std::vector<std::vector<Seen>> rows;
    const bool ok = db.ForEachTypedRow(sql, params, [&rows](const std::vector<TAVO::Cell>& cells) {
        std::vector<Seen> row;
        for (const TAVO::Cell& cell : cells)
            row.push_back(See(cell));
        rows.push_back(row);
        return true;
    });
    EXPECT_TRUE(ok) << Utf8(sql) << ": " << Utf8(db.GetLastErrorMessage());
    return rows;
}

// One entry of the error log.
struct LogEntry
{
    std::string time;  // "YYYY-MM-DD hh:mm:ss"
    int code = 0;
    std::string sql;  // UTF-8, line breaks as CR LF
    std::string msg;
};
// The entries after the start-up block; fails the test on a malformed file.
std::vector<LogEntry> ReadLogEntries();

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::wstring& name) const { return m_path / ToPath(name); }

private:
    fs::path m_path;
};

// Makes |dir| the current directory for the scope.
class ScopedCurrentDir
{
public:
    explicit ScopedCurrentDir(const fs::path& dir);
    ~ScopedCurrentDir();

private:
    fs::path m_saved;
};

// A direct SQLite connection for setting up and checking database files.
class RawDb
{
public:
    explicit RawDb(const fs::path& file);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    sqlite3* get() const { return m_db; }
    // Runs |sql|; fails the test unless it succeeds.
    void Exec(const std::string& sql);
    // Runs |sql| and returns the result code.
    int TryExec(const std::string& sql);
    // The first column of the first row of |sql| as text ("" for none / NULL).
    std::string Scalar(const std::string& sql);

private:
    sqlite3* m_db = nullptr;
};

// Release of what the library hands to the host.
void ReleaseRow(std::vector<wchar_t*>& row);
void ReleaseCells(std::vector<std::vector<wchar_t*>>& rows);
void ReleaseCells(std::list<std::vector<wchar_t*>>& rows);
void ReleaseCells(std::multimap<std::wstring, std::vector<wchar_t*>>& rows);
void ReleaseRecords(std::list<TAVO::_SResultRowWithBlob>& rows);

// A row's cells as wide strings.
std::vector<std::wstring> Texts(const std::vector<wchar_t*>& row);

// A program of the build, given as the build names it (under Wine a Unix
// path, which names the same file on the current drive).
fs::path BuildProgram(const char* path);

// Runs |program| with |args| in the folder |cwd| and waits for it. Returns
// its exit status, or -1 when it could not be run. On POSIX, |environment|
// ("NAME=value ..." words) is set for the program alone.
int RunProgram(const fs::path& program, const std::vector<std::wstring>& args, const fs::path& cwd,
               const std::string& environment = "");

#ifdef _WIN32
// |arg| quoted for CommandLineToArgvW and the C runtime's parser of a
// command line.
std::wstring QuoteForCommandLine(const std::wstring& arg);
#endif

} // namespace tavotest

#endif // TAVODB_TESTS_TESTSUPPORT_H
