// Peak resident memory of reading 1,000,000 rows of four columns (an integer,
// a real, a 16-character ASCII text, an 8-character CJK text) into the table
// container, against the bytes of what the read hands out: the cells and the
// row arrays (each row's pointer array and the table's array of rows).
//
// The program creates the database, then runs one child process per side
// (this program again, with --child=SIDE), so that each peak is the peak of
// that read alone:
//   library    ReadFromTable;
//   floor      prepare, step, one new[] cell per value, rows in a vector;
//   sqlitecpp  SQLite::Statement, getString() and std::wstring_convert,
//              rows of std::wstring in a vector.
//
// The child resets its peak (/proc/self/clear_refs) once connected, reads,
// and reports the growth of its peak (VmHWM) over its resident size before
// the read, beside two counts of the result's bytes: what the content needs
// (cells: their text and terminator; row arrays: one element per cell or
// row) and what the allocator set aside for each block (malloc_usable_size).
#include "compare_support.h"
#include "peak_memory.h"

#include "TAVODB.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cwchar>
#include <fstream>
#include <memory>

namespace {

using compare::Check;
using compare::ResetPeak;
using compare::Self;
using compare::StatusBytes;

constexpr int kRows = 1000000;
const char kQuery[] = "SELECT c0, c1, c2, c3 FROM narrow";

struct Bytes
{
    std::size_t needed = 0;
    std::size_t usable = 0;
    std::size_t blocks = 0;

    void Add(std::size_t count, const void* block)
    {
        const std::size_t size = malloc_usable_size(const_cast<void*>(block));
        needed += count;
        usable += size;
        // glibc's heap keeps a size word in front of each block.
        blocks += size + sizeof(std::size_t);
    }
};

struct Measure
{
    std::size_t before = 0;  // resident before the read
    std::size_t peak = 0;    // peak during the read
    bool reset = false;
    Bytes cells;
    Bytes rows;
    std::size_t count = 0;
};

void Count(const std::vector<compare::Row>& table, Measure& m)
{
    m.count = table.size();
    m.rows.Add(table.size() * sizeof(compare::Row), table.data());
    for (const compare::Row& row : table) {
        m.rows.Add(row.size() * sizeof(wchar_t*), row.data());
        for (const wchar_t* cell : row)
            m.cells.Add((std::wcslen(cell) + 1) * sizeof(wchar_t), cell);
    }
}

void Count(const std::vector<compare::WideRow>& table, Measure& m)
{
    m.count = table.size();
    m.rows.Add(table.size() * sizeof(compare::WideRow), table.data());
    for (const compare::WideRow& row : table) {
        m.rows.Add(row.size() * sizeof(std::wstring), row.data());
        for (const std::wstring& cell : row) {
            const auto* object = reinterpret_cast<const char*>(&cell);
            const auto* text = reinterpret_cast<const char*>(cell.data());
            const bool inside = text >= object && text < object + sizeof cell;  // a short text in place
            if (!inside)
                m.cells.Add((cell.size() + 1) * sizeof(wchar_t), cell.data());
        }
    }
}

void Start(Measure& m)
{
    m.reset = ResetPeak();
    m.before = StatusBytes("VmRSS");
}

void Stop(Measure& m)
{
    m.peak = StatusBytes("VmHWM");
}

Measure RunLibrary(const std::string& folder)
{
    Measure m;
    CTAVODBOperation library;
    Check(library.ConnectDB(compare::Widen(folder.c_str()) + L"\\memory.db", false), "the library cannot connect");
    Start(m);
    Check(library.ReadFromTable(compare::Widen(kQuery)), "the library's read failed");
    Stop(m);
    Count(library.GetTableValues(), m);
    compare::Release(library.GetTableValues());
    return m;
}

Measure RunFloor(const std::string& folder)
{
    Measure m;
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder + "/memory.db").c_str(), &db) == SQLITE_OK, "the floor cannot connect");
    std::vector<compare::Row> table;
    Start(m);
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, kQuery, -1, &statement, nullptr) == SQLITE_OK, "the floor cannot prepare");
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        compare::Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row.push_back(compare::FloorCell(sqlite3_column_text(statement, c)));
        table.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    Stop(m);
    Count(table, m);
    compare::Release(table);
    sqlite3_close(db);
    return m;
}

Measure RunCpp(const std::string& folder)
{
    Measure m;
    SQLite::Database db(folder + "/memory.db");
    std::vector<compare::WideRow> table;
    Start(m);
    {
        compare::UserConverter convert;
        SQLite::Statement query(db, kQuery);
        const int columns = query.getColumnCount();
        while (query.executeStep()) {
            compare::WideRow row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c)
                row.push_back(convert.ToWide(query.getColumn(c).getString()));
            table.push_back(std::move(row));
        }
    }
    Stop(m);
    Count(table, m);
    return m;
}

int Child(const std::string& side, const std::string& folder)
{
    Measure m;
    if (side == "library")
        m = RunLibrary(folder);
    else if (side == "floor")
        m = RunFloor(folder);
    else if (side == "sqlitecpp")
        m = RunCpp(folder);
    else
        return 2;
    std::printf("%zu %zu %zu %d %zu %zu %zu %zu %zu\n", m.count, m.before, m.peak, m.reset ? 1 : 0, m.cells.needed,
                m.cells.usable, m.rows.needed, m.rows.usable, m.cells.blocks + m.rows.blocks);
    return 0;
}

double MiB(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    std::string child;
    std::string folder;
    std::string summaryOut;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--child=", 0) == 0)
            child = arg.substr(8);
        else if (arg.rfind("--folder=", 0) == 0)
            folder = arg.substr(9);
        else if (arg.rfind("--summary_out=", 0) == 0)
            summaryOut = arg.substr(14);
        else {
            std::fprintf(stderr, "usage: %s [--summary_out=FILE]\n", argv[0]);
            return 2;
        }
    }
    if (!child.empty())
        return Child(child, folder);

    const compare::TempFolder temp("tavodb-bench-memory-");
    const std::string file = temp.File("memory.db");
    std::printf("Creating %d rows of 4 columns in %s\n", kRows, file.c_str());
    compare::CreateNarrowDatabase(file, kRows);

    std::string table;
    char line[512];
    std::snprintf(line, sizeof line,
                  "bench_memory: peak resident growth of a read of %d rows x 4 columns into the table container,\n"
                  "against the bytes of its cells and row arrays (MiB). needed: what the content takes (a cell's\n"
                  "text and terminator, an element per cell or row); usable: malloc_usable_size of each block;\n"
                  "blocks: usable plus the allocator's size word in front of each block.\n",
                  kRows);
    table += line;
    std::snprintf(line, sizeof line, "%-10s %8s %10s %10s %9s %9s %8s %12s %12s %12s  verdict\n", "side", "peak",
                  "cells need", "cells use", "rows need", "rows use", "blocks", "peak/needed", "peak/usable",
                  "peak/blocks");
    table += line;
    const std::string self = Self();
    for (const char* side : {"library", "floor", "sqlitecpp"}) {
        const std::string command = "'" + self + "' --child=" + side + " --folder='" + temp.Path().u8string() + "'";
        std::FILE* pipe = popen(command.c_str(), "r");
        Check(pipe != nullptr, "cannot start a child");
        std::size_t count = 0, before = 0, peak = 0, cellsNeeded = 0, cellsUsable = 0, rowsNeeded = 0, rowsUsable = 0,
                    blocks = 0;
        int reset = 0;
        const int fields = std::fscanf(pipe, "%zu %zu %zu %d %zu %zu %zu %zu %zu", &count, &before, &peak, &reset,
                                       &cellsNeeded, &cellsUsable, &rowsNeeded, &rowsUsable, &blocks);
        const int status = pclose(pipe);
        Check(fields == 9 && status == 0 && count == static_cast<std::size_t>(kRows), "a child failed");
        const auto growth = static_cast<double>(peak - before);
        const double overNeeded = growth / static_cast<double>(cellsNeeded + rowsNeeded);
        const double overUsable = growth / static_cast<double>(cellsUsable + rowsUsable);
        const double overBlocks = growth / static_cast<double>(blocks);
        // The target is the library's: a peak within 10% of its cells and row arrays.
        const bool library = std::string(side) == "library";
        std::string verdict = !library ? "" : overUsable <= 1.10 ? "ok" : "MISS";
        if (library)
            verdict += overNeeded <= 1.10 ? " (needed: ok)" : " (needed: MISS)";
        if (!reset)
            verdict += " (peak not reset: includes start-up)";
        std::snprintf(line, sizeof line, "%-10s %8.1f %10.1f %10.1f %9.1f %9.1f %8.1f %12.3f %12.3f %12.3f  %s\n", side,
                      MiB(peak - before), MiB(cellsNeeded), MiB(cellsUsable), MiB(rowsNeeded), MiB(rowsUsable),
                      MiB(blocks), overNeeded, overUsable, overBlocks, verdict.c_str());
        table += line;
    }
    compare::Publish(table, summaryOut);
    return 0;
}
