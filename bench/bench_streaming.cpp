// ForEachRow, the streamed read, side by side with the least any reader of
// SQLite can do and with the classic ReadFromTable, on 200,000 rows of four
// columns (an integer, a real, a 16-character ASCII text, an 8-character CJK
// text):
//   foreachrow     ForEachRow; the visitor touches every character of every cell;
//   limit          prepare, step, sqlite3_column_text and column_bytes, every
//                  byte touched, no conversion and no allocation at all;
//   readfromtable  ReadFromTable; every character of every cell touched, the
//                  cells released (outside the timing).
// And again as many hosts read, each value's length taken by the C library:
//   strlen/foreachrow  ForEachRow; the visitor calls wcslen on every cell;
//   strlen/limit       the same loop as the limit, calling strlen on every value.
// The target: ForEachRow within 1.2 times the limit in both.
// And with each value's own type:
//   typed/foreachrow  ForEachTypedRow; integers and reals summed, every
//                     character of a text touched;
//   typed/typedlimit  sqlite3_column_type, then _int64, _double, or _text
//                     and _bytes with every byte touched.
//   typed/numbertext  the typed limit, with each number's text taken as well
//                     (sqlite3_column_text), which a typed cell carries.
// The target: ForEachTypedRow within 1.25 times the typed limit.
#include "compare_support.h"
#include "timed_reads.h"

#include "TAVODB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <cwchar>

namespace {

using namespace compare;

constexpr int kRows = 200000;
const char kQuery[] = "SELECT c0, c1, c2, c3 FROM narrow";
const char kCacheSize[] = "PRAGMA cache_size=-262144";

CTAVODBOperation* g_library = nullptr;
sqlite3* g_limit = nullptr;

inline std::size_t Length(const wchar_t* cell)
{
    return std::wcslen(cell);
}

// ForEachRow, |PerCell| applied to every cell but NULL.
template <std::size_t (*PerCell)(const wchar_t*)>
void ForEachRowBench(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    TimeReads(state, kRows, "the read failed", [&sql](std::size_t& sum) {
        std::size_t rows = 0;
        const bool ok = g_library->ForEachRow(sql, {}, [&](const std::vector<const wchar_t*>& cells) {
            for (const wchar_t* cell : cells)
                if (cell != nullptr)
                    sum += PerCell(cell);
            ++rows;
            return true;
        });
        return ok ? rows : 0;
    });
}

// Every byte of a value, counted by sqlite3_column_bytes.
inline std::size_t TouchBytes(sqlite3_stmt* statement, int c)
{
    std::size_t sum = 0;
    const unsigned char* text = sqlite3_column_text(statement, c);
    const int bytes = sqlite3_column_bytes(statement, c);
    for (int k = 0; k < bytes; ++k)
        sum += text[k];
    return sum;
}

// A value's length, by strlen.
inline std::size_t ValueLength(sqlite3_stmt* statement, int c)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
    return text != nullptr ? std::strlen(text) : 0;
}

// The limit: prepare and step, |PerValue| applied to every value.
template <class PerValue>
std::size_t LimitRead(std::size_t& sum, PerValue perValue)
{
    std::size_t rows = 0;
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(g_limit, kQuery, -1, &statement, nullptr) == SQLITE_OK, "cannot prepare");
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            sum += perValue(statement, c);
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

template <std::size_t (*PerValue)(sqlite3_stmt*, int)>
void LimitBench(benchmark::State& state)
{
    TimeReads(state, kRows, "the read failed", [](std::size_t& sum) { return LimitRead(sum, PerValue); });
}

void ForEachTypedRowBench(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    TimeReads(state, kRows, "the read failed", [&sql](std::size_t& sum) {
        std::size_t rows = 0;
        const bool ok = g_library->ForEachTypedRow(sql, {}, [&](const std::vector<TAVO::Cell>& cells) {
            for (const TAVO::Cell& cell : cells)
                sum += SumTyped(cell);
            ++rows;
            return true;
        });
        return ok ? rows : 0;
    });
}

// |Numbers|: also each number's text, as SQLite renders it (what a typed
// cell carries besides the number).
template <bool Numbers>
void LimitTypedBench(benchmark::State& state)
{
    TimeReads(state, kRows, "the read failed", [](std::size_t& sum) {
        return LimitRead(sum, [](sqlite3_stmt* statement, int c) {
            return SumTypedColumn<Numbers>(statement, c, TouchBytes);
        });
    });
}

void ReadFromTableBench(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    auto& table = g_library->GetTableValues();
    for (auto _ : state) {
        std::size_t sum = 0;
        bool ok;
        {
            const Counted counted;
            ok = g_library->ReadFromTable(sql);
            for (const Row& row : table)
                for (const wchar_t* cell : row)
                    sum += Touch(cell);
        }
        state.PauseTiming();
        if (!ok || table.size() != kRows)
            state.SkipWithError("the read failed");
        Release(table);
        state.ResumeTiming();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Initialize(argc, argv, 9, options))
        return 1;
    {
        const TempFolder folder("tavodb-bench-streaming-");
        const std::string file = folder.File("stream.db");
        std::printf("Creating %d rows of 4 columns in %s\n", kRows, file.c_str());
        CreateNarrowDatabase(file, kRows);
        g_library = new CTAVODBOperation;
        Check(g_library->ConnectDB(folder.LibraryPath("stream.db"), false), "the library cannot connect");
        Check(g_library->ExecuteSQL(Widen(kCacheSize)), "the library cannot set its cache size");
        Check(sqlite3_open(file.c_str(), &g_limit) == SQLITE_OK, "the limit cannot connect");
        Check(sqlite3_exec(g_limit, kCacheSize, nullptr, nullptr, nullptr) == SQLITE_OK, "cannot set the cache");

        const std::string name = "stream 200000x4/";
        Add(name + "foreachrow", ForEachRowBench<Touch>);
        Add(name + "limit", LimitBench<TouchBytes>);
        Add(name + "readfromtable", ReadFromTableBench);
        Add("stream 200000x4 strlen/foreachrow", ForEachRowBench<Length>);
        Add("stream 200000x4 strlen/limit", LimitBench<ValueLength>);
        Add("stream 200000x4 typed/foreachrow", ForEachTypedRowBench);
        Add("stream 200000x4 typed/typedlimit", LimitTypedBench<false>);
        Add("stream 200000x4 typed/numbertext", LimitTypedBench<true>);
        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        CompareReporter reporter("foreachrow", {{"limit", 1.2, ""}, {"typedlimit", 1.25, ""}, {"numbertext", 0, ""}, {"readfromtable", 0, ""}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        Publish(reporter.Table("bench_streaming: ForEachRow against the limit and ReadFromTable"), options.summaryOut);

        sqlite3_close(g_limit);
        delete g_library;
    }
    benchmark::Shutdown();
    return 0;
}
