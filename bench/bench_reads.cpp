// Reads of 200,000 rows of four columns (an integer, a real, a short ASCII
// text, a short CJK text) through ReadFromTable, ReadListFromTable and
// ReadMapFromTable, each beside a floor: the same query through a plain
// sqlite3_exec callback that does only what handing cells to the host needs
// (a new[] cell per value decoded from UTF-8 in two passes, a one-element cell
// for NULL, the row's pointer vector moved into the container).
//
// Every iteration times one read. The cells are released and the container
// emptied outside the timing, alike for the library and for the floors, so
// both start each read from an empty container that kept its capacity.
//
// The program runs every benchmark several times in random interleaving and
// ends with a table of library / floor ratios of the fastest repetitions
// (and of the medians). Pass Google Benchmark's flags to change the runs.
#include "TAVODB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRowCount = 200000;
const char kQuery[] = "SELECT i, r, a, w FROM rows";
const wchar_t kWideQuery[] = L"SELECT i, r, a, w FROM rows";
// Large enough that every page of the database stays in each connection's
// cache: the reads measure decoding and capture, not the file system.
const char kCacheSize[] = "PRAGMA cache_size=-262144";
const wchar_t kWideCacheSize[] = L"PRAGMA cache_size=-262144";

using Row = std::vector<wchar_t*>;
using Table = std::vector<Row>;
using List = std::list<Row>;
using Map = std::multimap<std::wstring, Row>;

// ---- The floor's decoder: well-formed UTF-8 from SQLite, two passes. ----

// Wide characters that |p| decodes to, without a terminator.
std::size_t WideLength(const unsigned char* p)
{
    std::size_t length = 0;
    for (; *p != 0; ++p) {
        length += (*p & 0xC0) != 0x80;  // one per lead byte
        if constexpr (sizeof(wchar_t) == 2)
            length += *p >= 0xF0;  // a surrogate pair
    }
    return length;
}

// Writes the decoded characters of |p| from |out| on; no terminator.
void Decode(const unsigned char* p, wchar_t* out)
{
    while (*p != 0) {
        unsigned c = *p++;
        if (c >= 0x80) {
            if (c < 0xE0) {
                c = ((c & 0x1Fu) << 6) | (p[0] & 0x3Fu);
                p += 1;
            } else if (c < 0xF0) {
                c = ((c & 0x0Fu) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
                p += 2;
            } else {
                c = ((c & 0x07u) << 18) | ((p[0] & 0x3Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                p += 3;
                if constexpr (sizeof(wchar_t) == 2) {
                    c -= 0x10000;
                    *out++ = static_cast<wchar_t>(0xD800 + (c >> 10));
                    c = 0xDC00 + (c & 0x3FF);
                }
            }
        }
        *out++ = static_cast<wchar_t>(c);
    }
}

wchar_t* FloorCell(const char* value)
{
    if (value == nullptr)
        return new wchar_t[1]{L'\0'};
    const auto* p = reinterpret_cast<const unsigned char*>(value);
    const std::size_t length = WideLength(p);
    wchar_t* cell = new wchar_t[length + 1];
    Decode(p, cell);
    cell[length] = L'\0';
    return cell;
}

struct FloorContext
{
    void* container;
    std::exception_ptr failure;  // no exception may unwind through SQLite
};

// Builds the row of columns |first| .. |columns|-1 and hands it to |store|.
template <class Store>
int FloorRow(void* context, int columns, char** values, int first, Store store) noexcept
{
    auto* floor = static_cast<FloorContext*>(context);
    Row row;
    try {
        row.reserve(static_cast<std::size_t>(columns - first));
        for (int i = first; i < columns; ++i)
            row.push_back(FloorCell(values[i]));
        store(floor->container, std::move(row));
        return 0;
    } catch (...) {
        for (wchar_t* cell : row)
            delete[] cell;
        floor->failure = std::current_exception();
        return 1;
    }
}

int FloorTableRow(void* context, int columns, char** values, char**)
{
    return FloorRow(context, columns, values, 0,
                    [](void* table, Row&& row) { static_cast<Table*>(table)->push_back(std::move(row)); });
}

int FloorListRow(void* context, int columns, char** values, char**)
{
    return FloorRow(context, columns, values, 0,
                    [](void* list, Row&& row) { static_cast<List*>(list)->push_back(std::move(row)); });
}

int FloorMapRow(void* context, int columns, char** values, char**)
{
    const char* first = values[0];
    return FloorRow(context, columns, values, 1, [first](void* container, Row&& row) {
        std::wstring key;
        if (first != nullptr) {
            const auto* p = reinterpret_cast<const unsigned char*>(first);
            key.resize(WideLength(p));
            Decode(p, key.data());
        }
        Map& map = *static_cast<Map*>(container);
        map.emplace_hint(map.end(), std::move(key), std::move(row));
    });
}

// ---- Set-up ----

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_reads: %s\n", what);
        std::exit(1);
    }
}

void AppendUtf8(std::string& out, unsigned c)
{
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// Creates the table of |kRowCount| rows in the file at |file|.
void CreateDatabase(const fs::path& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.u8string().c_str(), &db) == SQLITE_OK, "cannot create the database");
    Check(sqlite3_exec(db, "CREATE TABLE rows(i INTEGER, r REAL, a TEXT, w TEXT); BEGIN", nullptr, nullptr,
                       nullptr) == SQLITE_OK,
          "cannot create the table");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK,
          "cannot prepare the insert");
    unsigned state = 12345;
    for (int n = 0; n < kRowCount; ++n) {
        state = state * 1103515245u + 12345u;
        // Integers of several widths, in no order: the keys of the keyed read.
        const long long integer = static_cast<long long>(state >> 8) - 4000000;
        const double real = static_cast<double>(n) * 0.37 + 0.001;
        char ascii[32];
        std::snprintf(ascii, sizeof ascii, "item-%06d", n);
        std::string cjk;
        for (unsigned k = 0; k < 8; ++k)
            AppendUtf8(cjk, 0x4E00 + (static_cast<unsigned>(n) * 7 + k * 131) % 0x5000);
        sqlite3_bind_int64(insert, 1, integer);
        sqlite3_bind_double(insert, 2, real);
        sqlite3_bind_text(insert, 3, ascii, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, cjk.c_str(), static_cast<int>(cjk.size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(insert) == SQLITE_DONE, "cannot insert a row");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "cannot commit");
    sqlite3_close(db);
}

CTAVODBOperation* g_library = nullptr;
sqlite3* g_floor = nullptr;

void ReleaseRow(Row& row)
{
    for (wchar_t* cell : row)
        delete[] cell;
}

void Release(Table& table)
{
    for (Row& row : table)
        ReleaseRow(row);
    table.clear();
}

void Release(List& list)
{
    for (Row& row : list)
        ReleaseRow(row);
    list.clear();
}

void Release(Map& map)
{
    for (auto& entry : map)
        ReleaseRow(entry.second);
    map.clear();
}

// ---- The benchmarks ----

template <class Container>
void LibraryRead(benchmark::State& state, bool (CTAVODBOperation::*read)(const std::wstring&),
                 Container& (CTAVODBOperation::*values)())
{
    const std::wstring query = kWideQuery;
    Container& container = (g_library->*values)();
    for (auto _ : state) {
        if (!(g_library->*read)(query))
            state.SkipWithError("the read failed");
        state.PauseTiming();
        if (container.size() != static_cast<std::size_t>(kRowCount))
            state.SkipWithError("rows are missing");
        Release(container);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

template <class Container>
void FloorRead(benchmark::State& state, int (*callback)(void*, int, char**, char**))
{
    Container container;
    FloorContext context{&container, nullptr};
    for (auto _ : state) {
        container.clear();
        char* message = nullptr;
        const int code = sqlite3_exec(g_floor, kQuery, callback, &context, &message);
        sqlite3_free(message);
        if (code != SQLITE_OK || context.failure)
            state.SkipWithError("the read failed");
        state.PauseTiming();
        if (container.size() != static_cast<std::size_t>(kRowCount))
            state.SkipWithError("rows are missing");
        Release(container);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

// The library's rows and the floor's must be the same, or the comparison means nothing.
void CheckSameRows()
{
    Table floor;
    FloorContext context{&floor, nullptr};
    Check(sqlite3_exec(g_floor, kQuery, &FloorTableRow, &context, nullptr) == SQLITE_OK, "the floor read failed");
    Check(g_library->ReadFromTable(kWideQuery), "the library read failed");
    Table& table = g_library->GetTableValues();
    Check(table.size() == floor.size(), "row counts differ");
    for (std::size_t i = 0; i < table.size(); ++i) {
        Check(table[i].size() == floor[i].size(), "row widths differ");
        for (std::size_t k = 0; k < table[i].size(); ++k)
            Check(std::wstring(table[i][k]) == floor[i][k], "cells differ");
    }
    Release(table);
    Release(floor);

    Map floorMap;
    FloorContext mapContext{&floorMap, nullptr};
    Check(sqlite3_exec(g_floor, kQuery, &FloorMapRow, &mapContext, nullptr) == SQLITE_OK, "the floor read failed");
    Check(g_library->ReadMapFromTable(kWideQuery), "the library read failed");
    Map& map = g_library->GetMapTableValues();
    Check(map.size() == floorMap.size(), "entry counts differ");
    for (auto a = map.begin(), b = floorMap.begin(); a != map.end(); ++a, ++b) {
        Check(a->first == b->first && a->second.size() == b->second.size(), "entries differ");
        for (std::size_t k = 0; k < a->second.size(); ++k)
            Check(std::wstring(a->second[k]) == b->second[k], "cells differ");
    }
    Release(map);
    Release(floorMap);
}

// Collects the real time per iteration of every repetition, by benchmark.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const std::string& library, const std::string& floor) const
    {
        const auto a = m_times.find(library);
        const auto b = m_times.find(floor);
        if (a == m_times.end() || b == m_times.end())
            return;
        std::printf("%-20s / %-12s = %.3f   (medians: %.3f)\n", library.c_str(), floor.c_str(),
                    Fastest(a->second) / Fastest(b->second), Median(a->second) / Median(b->second));
    }

private:
    static double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }
    static double Median(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        return n % 2 != 0 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Defaults first, so that flags on the command line win.
    std::vector<char*> args{argv[0]};
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=10";
    args.push_back(interleave.data());
    args.push_back(repetitions.data());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    std::error_code ignored;
    const auto stamp = fs::file_time_type::clock::now().time_since_epoch().count();
    const fs::path folder = fs::temp_directory_path() / ("tavodb-bench-reads-" + std::to_string(stamp));
    fs::create_directories(folder);
    const fs::path file = folder / "reads.db";
    std::printf("Creating %d rows in %s\n", kRowCount, file.u8string().c_str());
    CreateDatabase(file);

    {
        CTAVODBOperation library;
        g_library = &library;
        std::wstring path = folder.wstring();
        path += L'\\';
        path += L"reads.db";
        Check(library.ConnectDB(path, false), "the library cannot connect");
        Check(library.ExecuteSQL(kWideCacheSize), "the library cannot set its cache size");
        Check(sqlite3_open(file.u8string().c_str(), &g_floor) == SQLITE_OK, "the floor cannot connect");
        Check(sqlite3_exec(g_floor, kCacheSize, nullptr, nullptr, nullptr) == SQLITE_OK,
              "the floor cannot set its cache size");
        CheckSameRows();

        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        using Op = CTAVODBOperation;
        benchmark::RegisterBenchmark("ReadFromTable", [](benchmark::State& state) {
            LibraryRead<Table>(state, &Op::ReadFromTable, &Op::GetTableValues);
        });
        benchmark::RegisterBenchmark("ReadListFromTable", [](benchmark::State& state) {
            LibraryRead<List>(state, &Op::ReadListFromTable, &Op::GetListTableValues);
        });
        benchmark::RegisterBenchmark("ReadMapFromTable", [](benchmark::State& state) {
            LibraryRead<Map>(state, &Op::ReadMapFromTable, &Op::GetMapTableValues);
        });
        // The floor of the contract: cells into a vector of rows.
        benchmark::RegisterBenchmark("floor", [](benchmark::State& state) { FloorRead<Table>(state, &FloorTableRow); });
        // The same floor filling the list and keyed containers' own shapes.
        benchmark::RegisterBenchmark("floor/list", [](benchmark::State& state) { FloorRead<List>(state, &FloorListRow); });
        benchmark::RegisterBenchmark("floor/map", [](benchmark::State& state) { FloorRead<Map>(state, &FloorMapRow); });

        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\nlibrary / floor, fastest repetitions (%d rows of 4 columns per read):\n", kRowCount);
        reporter.PrintRatio("ReadFromTable", "floor");
        reporter.PrintRatio("ReadListFromTable", "floor");
        reporter.PrintRatio("ReadMapFromTable", "floor");
        std::printf("the same, against a floor of the container's own shape:\n");
        reporter.PrintRatio("ReadListFromTable", "floor/list");
        reporter.PrintRatio("ReadMapFromTable", "floor/map");

        sqlite3_close(g_floor);
        g_floor = nullptr;
        g_library = nullptr;
    }
    benchmark::Shutdown();
    fs::remove_all(folder, ignored);
    return 0;
}
