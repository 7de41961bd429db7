// The example host: builds a fresh database in the folder given on the
// command line and walks through every family of members of the library,
// printing what it does as it goes:
//
//   connect (creating the file), run statements, insert rows and read their
//   row ids, read rows into the table, list and keyed containers, roll back a
//   transaction, attach a second database, store a blob from memory and read
//   it back, store a file and load it back, run a failing statement, and show
//   the error log that run produced.
//
// Every cell and blob array the library hands out belongs to this program,
// which releases it with delete[] as soon as it has copied what it needs.
//
// Usage: tavodb_example_host FOLDER    (exit status 0 when every step passed)
#include "TAVODB.h"
#include "host_text.h"
#include "log_location.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::wstring>;
using Rows = std::vector<Row>;

#ifdef _WIN32
const wchar_t kSep = L'\\';
#else
const wchar_t kSep = L'/';
#endif

// ---- Output ---------------------------------------------------------------

void Print(const std::wstring& text)
{
    // Text goes out as UTF-8 bytes with an explicit length, so stdout stays a narrow stream and
    // the current C locale plays no part in the conversion.
    const std::string bytes = tavo_host::ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void Say(const std::wstring& line)
{
    Print(L"    " + line + L"\n");
}

// Prints |rows| under |header| with every column as wide as its widest cell.
void PrintTable(const Row& header, const Rows& rows)
{
    // There is one width per header column. Cells beyond the header's columns are neither measured
    // nor printed, and a row shorter than the header is printed as it stands.
    std::vector<std::size_t> widths(header.size(), 0);
    // The lambda holds |widths| by reference, so the copy that std::for_each works on still
    // updates this vector.
    auto measure = [&widths](const Row& row) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], tavo_host::DisplayWidth(row[i]));
    };
    measure(header);
    // The whole table is measured before the first line is printed. The padding below subtracts
    // unsigned widths, which would wrap round if a cell were wider than its column.
    std::for_each(rows.begin(), rows.end(), measure);
    auto line = [&widths](const Row& row) {
        std::wstring out;
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            out += row[i];
            // Padding fills the column and adds a gap of two, and the last cell of a row gets
            // none, so no line ends in padding. With ids 1 to 5 under the header "id", the column
            // is 2 wide and the cell "1" is followed by 2 - 1 + 2 = 3 spaces.
            if (i + 1 < row.size())
                out.append(widths[i] - tavo_host::DisplayWidth(row[i]) + 2, L' ');
        }
        Say(out);
    };
    line(header);
    // The rule is an ordinary row of dashes, one cell per column at its full width, so it goes
    // through the same padding as the data.
    Row rule;
    for (const std::size_t width : widths)
        rule.emplace_back(width, L'-');
    line(rule);
    std::for_each(rows.begin(), rows.end(), line);
}

// ---- Taking what the library hands out -------------------------------------

// Copies the cells of |cells| and releases them; the row is left empty.
Row TakeRow(std::vector<wchar_t*>& cells)
{
    Row row;
    for (wchar_t*& cell : cells) {
        // The string is built from the bare pointer, so a cell must be non-null and end in a zero
        // character. The copy has to come before the delete[].
        row.emplace_back(cell);
        delete[] cell;
        cell = nullptr;
    }
    // Dropping the nulled pointers leaves an empty vector, so taking the same row twice yields an
    // empty row and not a second release.
    cells.clear();
    return row;
}

// Serves both the table and the list container, since it needs only iteration and clear(). The
// argument is the library's own container, taken by reference, so it holds no released pointers
// afterwards.
template <typename Container>
Rows TakeRows(Container& container)
{
    Rows rows;
    for (auto& cells : container)
        rows.push_back(TakeRow(cells));
    container.clear();
    return rows;
}

// The keyed container's rows, each with its key in front.
Rows TakeKeyedRows(std::multimap<std::wstring, std::vector<wchar_t*>>& keyed)
{
    Rows rows;
    for (auto& entry : keyed) {
        Row row = TakeRow(entry.second);
        row.insert(row.begin(), entry.first);
        rows.push_back(std::move(row));
    }
    keyed.clear();
    return rows;
}

// ---- Paths and files -------------------------------------------------------

fs::path NativePath(const std::wstring& path)
{
#ifdef _WIN32
    return fs::path(path);
#else
    // Paths are narrow here, so the wide text is passed on as UTF-8, which u8path takes whatever
    // the locale.
    return fs::u8path(tavo_host::ToUtf8(path));
#endif
}

// Binary mode keeps line ends untouched on Windows. A file that cannot be opened gives an empty
// string, which the caller then sees as different content.
std::string ReadFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text as an SQL string literal.
std::wstring SqlText(const std::wstring& text)
{
    std::wstring out = L"'";
    for (const wchar_t c : text) {
        // A quote inside the text is doubled, which is how SQL writes one within a literal:
        // O'Brien becomes 'O''Brien'.
        out += c;
        if (c == L'\'')
            out += L'\'';
    }
    return out + L"'";
}

// ---- The walk ----------------------------------------------------------------

class ExampleHost
{
public:
    // |folder| comes without a trailing separator, since InFolder puts one between it and the file
    // name; main strips them.
    explicit ExampleHost(std::wstring folder) : m_folder(std::move(folder)) {}

    // The steps share one connection and build on each other, so their order matters: the reading
    // steps count the five rows inserted before them, the blob step expects |files| to be empty,
    // and the log step looks for the error the failing statement leaves. A failed step does not
    // stop the walk, so one early failure can bring down later steps as well.
    int Run()
    {
        Step(L"connect: create a fresh database file", [this] { return Connect(); });
        Step(L"ExecuteSQL: create the tables", [this] { return CreateTables(); });
        Step(L"SaveDataToDBEx: insert rows, read their row ids", [this] { return InsertRows(); });
        Step(L"ReadFromTable: rows into the table container", [this] { return ReadTable(); });
        Step(L"ReadListFromTable: rows into the list container", [this] { return ReadList(); });
        Step(L"ReadMapFromTable: rows into the keyed container", [this] { return ReadKeyed(); });
        Step(L"transaction: insert, then roll back", [this] { return RollBack(); });
        Step(L"AttachDatabase: write and read a second database", [this] { return Attach(); });
        Step(L"SaveBlobSQL / ReadBlobSQL: a blob from memory and back", [this] { return BlobFromMemory(); });
        Step(L"SaveBinaryFile / LoadBinaryFile: a file stored and loaded back", [this] { return FileRoundTrip(); });
        Step(L"a failing statement", [this] { return FailingStatement(); });
        Step(L"the error log of this run", [this] { return ShowLog(); });
        m_db.DisconnectDB();

        Print(L"\nexample host: " + std::to_wstring(m_steps) + L" steps, " +
              (m_failed == 0 ? std::wstring(L"all OK") : std::to_wstring(m_failed) + L" failed") + L"\n");
        return m_failed == 0 ? 0 : 1;
    }

private:
    // Runs one step and counts its result. A CTAVODBException leaves |ok| false, so it is reported
    // and counted like a step that returned false, and the walk goes on. Exceptions of other types
    // are not caught here and end the run.
    void Step(const std::wstring& title, const std::function<bool()>& body)
    {
        ++m_steps;
        Print(L"\n[" + std::to_wstring(m_steps) + L"] " + title + L"\n");
        bool ok = false;
        try {
            ok = body();
        } catch (CTAVODBException& e) {
            Say(L"CTAVODBException " + std::to_wstring(static_cast<int>(e.GetID())) + L": " + e.GetMsg());
        }
        Say(ok ? L"-> OK" : L"-> FAILED");
        if (!ok)
            ++m_failed;
        std::fflush(stdout);
    }

    std::wstring InFolder(const std::wstring& name) const { return m_folder + kSep + name; }

    // The first cell of the only row of |sql| ("" when there is none).
    std::wstring Scalar(const std::wstring& sql)
    {
        // The rows are taken even when the read failed, so no cell stays behind in the table
        // container. A failed read and an empty result both give "", so a caller that must tell
        // them apart needs a further check.
        const bool ok = m_db.ReadFromTable(sql);
        Rows rows = TakeRows(m_db.GetTableValues());
        return ok && !rows.empty() && !rows[0].empty() ? rows[0][0] : std::wstring();
    }

    bool Connect()
    {
        // A folder that already exists or a file that is not there is no reason to stop. If the
        // folder cannot be used, ConnectDB below decides the step.
        std::error_code ignored;
        fs::create_directories(NativePath(m_folder), ignored);
        // Leftovers of an earlier run go before the connection opens: CREATE TABLE fails on tables
        // that already exist, in the main file and in the attached one, and an old picture copy
        // could pass for a fresh one.
        for (const wchar_t* name : {L"example.db", L"archiv-\u00E4.db", L"picture.bin", L"picture-copy.bin"})
            fs::remove(NativePath(InFolder(name)), ignored);
        const std::wstring path = InFolder(L"example.db");
        const bool ok = m_db.ConnectDB(path, true);
        Say(L"ConnectDB(\"" + path + L"\", create) returned " + (ok ? L"true" : L"false"));
        return ok;
    }

    bool CreateTables()
    {
        const wchar_t sql[] = L"CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT NOT NULL, city TEXT);"
                              L"CREATE TABLE files(id INTEGER PRIMARY KEY, data BLOB, name TEXT)";
        const bool ok = m_db.ExecuteSQL(sql);
        Say(L"tables people and files: " + std::wstring(ok ? L"created" : L"not created"));
        return ok;
    }

    bool InsertRows()
    {
        const std::pair<const wchar_t*, const wchar_t*> people[] = {
            {L"Zo\u00EB", L"Z\u00FCrich"},
            {L"\u5C71\u7530\u592A\u90CE", L"\u6771\u4EAC"},
            {L"\u00C5sa", L"G\u00F6teborg"},
            {L"\u039F\u03BB\u03C5\u03BC\u03C0\u03AF\u03B1", L"\u0391\u03B8\u03AE\u03BD\u03B1"},
            {L"O'Brien", L"Dublin"},
        };
        bool ok = true;
        long expected = 0;
        for (const auto& [name, city] : people) {
            const long id = m_db.SaveDataToDBEx(L"INSERT INTO people(name, city) VALUES(" + SqlText(name) + L", " +
                                                SqlText(city) + L")");
            Say(L"row id " + std::to_wstring(id) + L": " + name + L", " + city);
            // SQLite numbers the rows of a fresh table 1, 2, 3 and so on, so the ids must run from
            // 1 to 5. After a mismatch |expected| stands still and |ok| stays false, but the
            // remaining rows are still inserted.
            ok = ok && id == ++expected;
        }
        return ok;
    }

    bool ReadTable()
    {
        const bool ok = m_db.ReadFromTable(L"SELECT id, name, city FROM people ORDER BY id");
        const Rows rows = TakeRows(m_db.GetTableValues());
        PrintTable({L"id", L"name", L"city"}, rows);
        return ok && rows.size() == 5;
    }

    bool ReadList()
    {
        const bool ok = m_db.ReadListFromTable(L"SELECT city, length(city) FROM people ORDER BY length(city), city");
        const Rows rows = TakeRows(m_db.GetListTableValues());
        PrintTable({L"city", L"characters"}, rows);
        return ok && rows.size() == 5 && rows.front() == Row{L"\u6771\u4EAC", L"2"};
    }

    bool ReadKeyed()
    {
        const bool ok = m_db.ReadMapFromTable(L"SELECT name, city, id FROM people");
        auto& keyed = m_db.GetMapTableValues();
        // A look-up by key before the rows are taken.
        const auto found = keyed.find(L"\u00C5sa");
        // The city is copied out now because TakeKeyedRows releases the cells and clears the map,
        // which leaves |found| dangling. The first query column is the key, so cell 0 is the
        // second column.
        const std::wstring city = found != keyed.end() && !found->second.empty() ? found->second[0] : L"";
        const Rows rows = TakeKeyedRows(keyed);
        PrintTable({L"name (key)", L"city", L"id"}, rows);
        Say(L"the key \u00C5sa finds the city " + city);
        return ok && rows.size() == 5 && city == L"G\u00F6teborg";
    }

    bool RollBack()
    {
        const std::wstring count = L"SELECT count(*) FROM people";
        const std::wstring before = Scalar(count);
        Say(L"rows before: " + before);
        const int begun = m_db.BeginTransaction();
        Say(L"BeginTransaction() returned " + std::to_wstring(begun));
        // The row ids of these two inserts are not looked at; the count that follows shows whether
        // both went in.
        m_db.SaveDataToDBEx(L"INSERT INTO people(name, city) VALUES('Ng\u01B0\u1EDDi m\u1EDBi', 'H\u00E0 N\u1ED9i')");
        m_db.SaveDataToDBEx(L"INSERT INTO people(name, city) VALUES('Nowak', '\u0141\u00F3d\u017A')");
        const std::wstring inside = Scalar(count);
        Say(L"rows inside the transaction: " + inside);
        const int rolledBack = m_db.RollbackTransaction();
        Say(L"RollbackTransaction() returned " + std::to_wstring(rolledBack));
        const std::wstring after = Scalar(count);
        Say(L"rows after: " + after);
        // The connection sees its own uncommitted rows, so the count inside is 5 + 2 = 7.
        // Comparing with "7" also rules out a run in which each count failed and gave "", where
        // before and after would still be equal.
        return begun == 0 && rolledBack == 0 && inside == L"7" && after == before;
    }

    bool Attach()
    {
        const std::wstring file = InFolder(L"archiv-\u00E4.db");
        bool ok = m_db.AttachDatabase(file, L"archive");
        Say(L"AttachDatabase(\"" + file + L"\", \"archive\") returned " + (ok ? L"true" : L"false"));
        // The short circuit skips the SQL when attaching failed. Otherwise the people with ids 1
        // and 2 are copied across, hence the two rows expected below.
        ok = ok && m_db.ExecuteSQL(L"CREATE TABLE archive.moved(name TEXT, city TEXT);"
                                   L"INSERT INTO archive.moved SELECT name, city FROM main.people WHERE id <= 2");
        const bool read = ok && m_db.ReadFromTable(L"SELECT name, city FROM archive.moved ORDER BY name");
        const Rows rows = TakeRows(m_db.GetTableValues());
        PrintTable({L"archive.moved: name", L"city"}, rows);
        const bool detached = m_db.DetachDatabase(L"archive");
        Say(L"DetachDatabase(\"archive\") returned " + std::wstring(detached ? L"true" : L"false"));
        std::error_code ignored;
        return read && rows.size() == 2 && detached && fs::file_size(NativePath(file), ignored) > 0;
    }

    bool BlobFromMemory()
    {
        std::vector<unsigned char> bytes(256);
        // The count runs from 0 to 255, so a blob cut at its first zero byte would show up as
        // different.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i);  // every byte value, zero included
        const bool saved = m_db.SaveBlobSQL(L"INSERT INTO files(data, name) VALUES(?, 'bytes 0..255')", bytes.data(),
                                            static_cast<unsigned int>(bytes.size()));
        Say(L"SaveBlobSQL of 256 bytes returned " + std::wstring(saved ? L"true" : L"false"));

        // One blob: a new[] array of exactly |size| bytes, released here.
        unsigned char* data = nullptr;
        unsigned int size = 0;
        const bool read = m_db.ReadBlobSQL(L"SELECT data FROM files WHERE name = 'bytes 0..255'", data, size);
        // Pointer and size are checked before std::equal, which reads 256 bytes from |data|
        // without knowing how many are there.
        const bool same =
            read && data != nullptr && size == bytes.size() && std::equal(bytes.begin(), bytes.end(), data);
        delete[] data;
        Say(L"ReadBlobSQL (one blob): " + std::to_wstring(size) + L" bytes, " + (same ? L"equal" : L"different"));

        // Every row: the blob, then the other columns as cells.
        std::list<TAVO::_SResultRowWithBlob> records;
        const bool listed = m_db.ReadBlobSQL(L"SELECT data, name, length(data) FROM files ORDER BY id", records);
        Rows rows;
        // Exactly one record is expected because FileRoundTrip, which adds the second row to
        // |files|, runs after this step.
        bool listSame = listed && records.size() == 1;
        for (TAVO::_SResultRowWithBlob& record : records) {
            // The size comparison comes first, so std::equal does not read past a shorter blob.
            listSame = listSame && record.nBlobSize == bytes.size() &&
                       std::equal(bytes.begin(), bytes.end(), record.pBlob);
            Row row = TakeRow(record.vRow);
            row.insert(row.begin(), std::to_wstring(record.nBlobSize));
            rows.push_back(std::move(row));
            // The blob is released whether or not it matched; TakeRow has already released the
            // cells of this record.
            delete[] record.pBlob;
            record.pBlob = nullptr;
        }
        records.clear();
        PrintTable({L"blob bytes", L"name", L"length(data)"}, rows);
        return saved && same && listSame;
    }

    bool FileRoundTrip()
    {
        const std::wstring source = InFolder(L"picture.bin");
        const std::wstring copy = InFolder(L"picture-copy.bin");
        std::string bytes(70000, '\0');
        unsigned state = 12345;
        for (char& byte : bytes) {
            // Unsigned arithmetic wraps by definition, so each run produces the same bytes. With a
            // 32-bit unsigned the first state is 3554416254; shifted right by 16 it is 54236,
            // whose low byte is 0xDC. The shift passes over the low bits, which repeat after short
            // periods in this kind of generator.
            state = state * 1103515245u + 12345u;
            byte = static_cast<char>(state >> 16);
        }
        {
            // The inner block closes the stream, and so flushes it, before SaveBinaryFile reads
            // the file.
            std::ofstream out(NativePath(source), std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const bool saved =
            m_db.SaveBinaryFile(source.c_str(), L"INSERT INTO files(data, name) VALUES(?, 'picture.bin')");
        Say(L"SaveBinaryFile(" + source + L") returned " + (saved ? L"true" : L"false"));
        // Column 1 of the first row is written to the file.
        const bool loaded =
            m_db.LoadBinaryFile(copy.c_str(), L"SELECT name, data FROM files WHERE name = 'picture.bin'");
        Say(L"LoadBinaryFile(" + copy + L") returned " + (loaded ? L"true" : L"false"));
        const std::string back = ReadFileBytes(NativePath(copy));
        const bool same = back == bytes;
        Say(std::to_wstring(bytes.size()) + L" bytes stored, " + std::to_wstring(back.size()) + L" loaded back: " +
            (same ? L"equal byte for byte" : L"different"));
        return saved && loaded && same;
    }

    bool FailingStatement()
    {
        // |result| starts as true so that only a returned false passes. If ExecuteSQL throws
        // instead, the message is printed, |result| keeps its value and the step fails.
        bool result = true;
        try {
            result = m_db.ExecuteSQL(L"INSERT INTO nowhere VALUES(1)");
        } catch (CTAVODBException& e) {
            Say(L"caught CTAVODBException: " + e.GetMsg());
        }
        Say(L"ExecuteSQL(\"INSERT INTO nowhere VALUES(1)\") returned " + std::wstring(result ? L"true" : L"false"));
        return !result;
    }

    bool ShowLog()
    {
        const fs::path path = tavo_host::ErrorLogPath();
        if (path.empty()) {
            Say(L"the TAVODB library is not loaded under its own name: no error log");
            return false;
        }
#ifdef _WIN32
        Say(L"the error log " + path.wstring() + L":");
#else
        Say(L"the error log " + tavo_host::FromUtf8(path.string()) + L":");
#endif
        const std::wstring text = tavo_host::FromUtf8(tavo_host::ReadErrorLog(path));
        std::wstring line;
        for (const wchar_t c : text) {
            // A line is printed when its \n arrives and the \r before it is dropped, so text after
            // the last \n is not shown. The search below still covers it, as it runs on the whole
            // text with its \r\n pairs intact.
            if (c == L'\n') {
                Say(L"| " + line);
                line.clear();
            } else if (c != L'\r') {
                line += c;
            }
        }
        // The line ends on both sides make the message match as a complete line, not as part of a
        // longer one.
        return text.find(L"\r\nMSG : no such table: nowhere\r\n") != std::wstring::npos;
    }

    std::wstring m_folder;
    CTAVODBOperation m_db;  // its construction empties the error log
    int m_steps = 0;
    int m_failed = 0;
};

} // namespace

int main(int argc, char** argv)
{
    tavo_host::UseUtf8Console();
    const std::vector<std::wstring> args = tavo_host::WideArguments(argc, argv);
    // Help is checked ahead of the next test, which would take its leading dash for a mistake and
    // exit with 2.
    if (args.size() == 2 && (args[1] == L"--help" || args[1] == L"-h")) {
        std::printf("usage: tavodb_example_host FOLDER\n"
                    "Builds a fresh database in FOLDER and walks through every family of the library.\n");
        return 0;
    }
    // An argument starting with a dash counts as a mistyped option; a folder with such a name can
    // be given as ./-name.
    if (args.size() != 2 || args[1].empty() || args[1][0] == L'-') {
        std::fprintf(stderr, "usage: tavodb_example_host FOLDER\n");
        return 2;
    }
    std::wstring folder = args[1];
    // "data//" becomes "data", while a lone "/" keeps its one character and still names the root.
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    ExampleHost host(folder);
    return host.Run();
}
