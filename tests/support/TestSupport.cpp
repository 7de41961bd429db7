/*
 * Gives the tests their common tools: text and path conversion, raw file access, a parser for the
 * library's log, temporary folders, direct SQLite access, release of result rows and the running
 * of helper programs. Text passes between wide strings and UTF-8 through Utf8 and Wide, on which
 * the path helpers build outside Windows. Several helpers report trouble as a test failure and
 * then carry on or return what they have, so a caller may get a partial result. Scoped objects
 * undo their change on destruction, and the current directory is shared by the whole process.
 */
#include "TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tavotest {

std::string Utf8(const std::wstring& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // Joins a surrogate pair where wchar_t has 16 bits: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra ++i skips the second half. With a 32-bit wchar_t each
            // element is already a whole code point.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // The lead byte carries the top bits and each following byte six more: 0xE9 becomes C3
            // A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring Wide(const std::string& utf8)
{
    std::wstring out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many bytes follow: 0xC3 is below 0xE0, so one; 0xF0 and above,
        // three. The loop below also stops at the end of the string, so a sequence cut short does
        // not read past it.
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        bool pair = false;
        if constexpr (sizeof(wchar_t) == 2)
            pair = c >= 0x10000;
        if (pair) {
            // The reverse of the joining in Utf8: 0x1F600 less 0x10000 is 0xF600, whose upper ten
            // bits give D83D and lower ten DE00.
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

fs::path ToPath(const std::wstring& text)
{
#ifdef _WIN32
    return fs::path(text);
#else
    return fs::u8path(Utf8(text));
#endif
}

std::wstring ToWide(const fs::path& path)
{
#ifdef _WIN32
    return path.wstring();
#else
    return Wide(path.u8string());
#endif
}

std::wstring DbPath(const fs::path& folder, const std::wstring& name)
{
    std::wstring out = ToWide(folder);
    // Leaves exactly one separator of the kSep kind between folder and name: a trailing slash or
    // backslash is replaced, not doubled. An empty folder gives a name that starts with kSep.
    if (out.empty() || (out.back() != L'\\' && out.back() != L'/'))
        out += kSep;
    else
        out.back() = kSep;
    return out + name;
}

std::wstring ExecutablePath()
{
#ifdef _WIN32
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // The returned length does not count the terminating null, so the string ends at the last
    // character of the path.
    return std::wstring(buffer.data(), length);
#else
    return ToWide(fs::read_symlink("/proc/self/exe"));
#endif
}

fs::path LogPath()
{
    return fs::path(TAVODB_TEST_LIBRARY_DIR) / "TAVODB.log";
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::string out(size, '\0');
    for (char& c : out) {
        // A xorshift generator: the same seed gives the same bytes on every run and platform. The
        // seed must not be 0, since the shifts and XORs keep 0 at 0 and the result would be all
        // zero bytes.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<char>(seed & 0xFF);
    }
    return out;
}

std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().u8string());
    // A directory iterator promises no order, so the names are sorted to let tests compare them
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::wstring> Entries(const fs::path& folder)
{
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(ToWide(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::vector<std::string> SplitCrLf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        // Only a full CR LF ends a line; a lone LF stays inside it. "a\r\nb\r\n" gives two lines
        // and leaves start at 6, the size. An unfinished last line is reported below and not
        // returned.
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            break;
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, bytes.size()) << "the log does not end with CR LF";
    return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::vector<LogEntry> ReadLogEntries()
{
    std::vector<LogEntry> entries;
    const std::vector<std::string> lines = SplitCrLf(ReadBytes(LogPath()));
    // The first four lines are the start-up block, so entries begin at index 4. A log with just
    // that block gives an empty list without a failure.
    if (lines.size() < 4) {
        ADD_FAILURE() << "no start-up block in the log";
        return entries;
    }
    const std::string stars(46, '*');
    std::size_t i = 4;
    while (i < lines.size()) {
        LogEntry entry;
        // An entry takes at least five lines: time, ID, SQL, message and the line of stars. One at
        // index 4 therefore needs nine lines in the log. All prefixes have six characters, which
        // is why substr(6) is used throughout.
        if (!StartsWith(lines[i], "Time: ") || i + 4 >= lines.size() + 0 || !StartsWith(lines[i + 1], "ID  : ") ||
            !StartsWith(lines[i + 2], "SQL : ")) {
            ADD_FAILURE() << "malformed entry at line " << i;
            return entries;
        }
        entry.time = lines[i].substr(6);
        entry.code = std::stoi(lines[i + 1].substr(6));
        entry.sql = lines[i + 2].substr(6);
        std::size_t k = i + 3;
        // A multi-line SQL text continues until the "MSG : " line.
        while (k < lines.size() && !StartsWith(lines[k], "MSG : ")) {
            // Puts back the CR LF that SplitCrLf removed, so the SQL text comes out as it was
            // logged.
            entry.sql += "\r\n" + lines[k];
            ++k;
        }
        // k is at the message line, or at the end if none was found; the stars must follow
        // directly. The next entry then starts at k + 2.
        if (k + 1 >= lines.size() || lines[k + 1] != stars) {
            ADD_FAILURE() << "entry without its closing line at line " << i;
            return entries;
        }
        entry.msg = lines[k].substr(6);
        entries.push_back(entry);
        i = k + 2;
    }
    return entries;
}

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    // The process id separates test programs running at once, and the counter separates folders
    // made in one process even when the clock gives the same stamp.
    m_path = fs::temp_directory_path() /
             ("tavodb-test-" + std::to_string(pid) + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(m_path);
    // Done after the folder exists, since canonical fails on a missing path. Links in the
    // temporary path are resolved, so the result can be compared with paths the system reports.
    m_path = fs::canonical(m_path);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Gives the owner full rights again in case a test took them from the folder, as its contents
    // could not be removed otherwise. The error code overloads keep the destructor from throwing.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

// The old directory is saved in the initializer, before the change. Nested objects must be
// destroyed in reverse order to end up where they began.
ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : m_saved(fs::current_path())
{
    fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir()
{
    fs::current_path(m_saved);
}

RawDb::RawDb(const fs::path& file)
{
    // SQLite takes the file name as UTF-8 on each platform, and creates the file if it is missing.
    const int code = sqlite3_open(file.u8string().c_str(), &m_db);
    EXPECT_EQ(code, SQLITE_OK) << "cannot open " << file.u8string();
}

RawDb::~RawDb()
{
    sqlite3_close(m_db);
}

void RawDb::Exec(const std::string& sql)
{
    char* message = nullptr;
    const int code = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(code, SQLITE_OK) << sql << ": " << (message ? message : "");
    // The message is allocated by SQLite and goes back to it; a null one, as after success, is
    // allowed.
    sqlite3_free(message);
}

int RawDb::TryExec(const std::string& sql)
{
    // Hands the result code to the caller without a test failure, for statements that are expected
    // to fail.
    return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string RawDb::Scalar(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        // Copied before the finalize below, which ends the life of the text. An SQL NULL gives an
        // empty string, while a query without a row is a test failure.
        if (text != nullptr)
            out = reinterpret_cast<const char*>(text);
    } else {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
    }
    sqlite3_finalize(statement);
    return out;
}

void ReleaseRow(std::vector<wchar_t*>& row)
{
    for (wchar_t* cell : row)
        delete[] cell;
    // Removes the dangling pointers, so releasing the same row again does nothing. The cells must
    // come from new[] and belong to the caller.
    row.clear();
}

void ReleaseCells(std::vector<std::vector<wchar_t*>>& rows)
{
    for (auto& row : rows)
        ReleaseRow(row);
    rows.clear();
}

void ReleaseCells(std::list<std::vector<wchar_t*>>& rows)
{
    for (auto& row : rows)
        ReleaseRow(row);
    rows.clear();
}

void ReleaseCells(std::multimap<std::wstring, std::vector<wchar_t*>>& rows)
{
    for (auto& entry : rows)
        ReleaseRow(entry.second);
    rows.clear();
}

void ReleaseRecords(std::list<TAVO::_SResultRowWithBlob>& rows)
{
    for (auto& record : rows) {
        // The blob is an allocation of its own beside the row's cells; a null pointer is fine for
        // delete[].
        delete[] record.pBlob;
        ReleaseRow(record.vRow);
    }
    rows.clear();
}

std::vector<std::wstring> Texts(const std::vector<wchar_t*>& row)
{
    std::vector<std::wstring> out;
    // Each cell must be a non-null, null-terminated string; the copies stay valid after the row is
    // released.
    for (const wchar_t* cell : row)
        out.emplace_back(cell);
    return out;
}

fs::path BuildProgram(const char* path)
{
    std::wstring wide = Wide(path);
#ifdef _WIN32
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
#endif
    // A relative path is resolved against the current directory at this moment, so the result
    // still holds when RunProgram starts it in another folder.
    return fs::absolute(ToPath(wide));
}

#ifdef _WIN32

std::wstring QuoteForCommandLine(const std::wstring& arg)
{
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        // Backslashes count as escapes only before a quote. One backslash and a quote become three
        // backslashes and the quote; elsewhere they are copied unchanged.
        out.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += arg[i];
    }
    return out + L'"';
}

int RunProgram(const fs::path& program, const std::vector<std::wstring>& args, const fs::path& cwd,
               const std::string&)
{
    std::wstring command = QuoteForCommandLine(program.wstring());
    for (const std::wstring& arg : args)
        command += L" " + QuoteForCommandLine(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the mutable buffer. The environment
    // argument is not used on Windows, and -1 means the program did not start.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.wstring().c_str(),
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 255;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

#else

namespace {

std::string QuoteForShell(const std::string& arg)
{
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: a'b becomes 'a'\''b'.
    for (const char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

int RunProgram(const fs::path& program, const std::vector<std::wstring>& args, const fs::path& cwd,
               const std::string& environment)
{
    // The environment text goes in unquoted, so that the shell reads NAME=value words as
    // assignments for this one program; the caller must quote values itself. If cd fails, the
    // program is not started.
    std::string command = "cd " + QuoteForShell(cwd.u8string()) + " && " + environment + " " +
                          QuoteForShell(program.u8string());
    for (const std::wstring& arg : args)
        command += " " + QuoteForShell(Utf8(arg));
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

bool Seen::operator==(const Seen& other) const
{
    // NaN never equals itself, so two NaN values are treated as the same here; otherwise a cell
    // holding one could not match its expected value.
    const bool sameReal = real == other.real || (std::isnan(real) && std::isnan(other.real));
    return type == other.type && integer == other.integer && sameReal && text == other.text && bytes == other.bytes &&
           size == other.size;
}

Seen See(const TAVO::Cell& cell)
{
    Seen seen{cell.type, cell.integer, cell.real, std::nullopt, std::string(), cell.size};
    // Text cells are copied by their size, which keeps null characters inside the text; for the
    // other types size is not used as the text length, and the copy ends at the first null.
    if (cell.text != nullptr)
        seen.text = cell.type == TAVO::ValueType::Text ? std::wstring(cell.text, cell.size) : std::wstring(cell.text);
    if (cell.bytes != nullptr)
        seen.bytes.assign(reinterpret_cast<const char*>(cell.bytes), cell.size);
    return seen;
}

std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "type " << static_cast<int>(seen.type) << " integer " << seen.integer << " real " << seen.real
               << " text " << (seen.text ? Utf8(*seen.text) : std::string("(none)")) << " bytes " << seen.bytes.size()
               << " size " << seen.size;
}

} // namespace tavotest
