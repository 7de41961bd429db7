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

// Every character of a cell, summed, so that none can be skipped.
inline std::size_t Touch(const wchar_t* cell)
{
    std::size_t sum = 0;
    for (; *cell != L'\0'; ++cell)
        sum += static_cast<std::size_t>(*cell);
    return sum;
}

void ForEachRowBench(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    for (auto _ : state) {
        std::size_t rows = 0;
        std::size_t sum = 0;
        bool ok;
        {
            const Counted counted;
            ok = g_library->ForEachRow(sql, {}, [&](const std::vector<const wchar_t*>& cells) {
                for (const wchar_t* cell : cells)
                    if (cell != nullptr)
                        sum += Touch(cell);
                ++rows;
                return true;
            });
        }
        if (!ok || rows != kRows)
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void LimitBench(benchmark::State& state)
{
    for (auto _ : state) {
        std::size_t rows = 0;
        std::size_t sum = 0;
        {
            const Counted counted;
            sqlite3_stmt* statement = nullptr;
            Check(sqlite3_prepare_v2(g_limit, kQuery, -1, &statement, nullptr) == SQLITE_OK, "cannot prepare");
            const int columns = sqlite3_column_count(statement);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c) {
                    const unsigned char* text = sqlite3_column_text(statement, c);
                    const int bytes = sqlite3_column_bytes(statement, c);
                    for (int k = 0; k < bytes; ++k)
                        sum += text[k];
                }
                ++rows;
            }
            sqlite3_finalize(statement);
        }
        if (rows != kRows)
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void ForEachRowLengthBench(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    for (auto _ : state) {
        std::size_t rows = 0;
        std::size_t sum = 0;
        bool ok;
        {
            const Counted counted;
            ok = g_library->ForEachRow(sql, {}, [&](const std::vector<const wchar_t*>& cells) {
                for (const wchar_t* cell : cells)
                    if (cell != nullptr)
                        sum += std::wcslen(cell);
                ++rows;
                return true;
            });
        }
        if (!ok || rows != kRows)
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void LimitLengthBench(benchmark::State& state)
{
    for (auto _ : state) {
        std::size_t rows = 0;
        std::size_t sum = 0;
        {
            const Counted counted;
            sqlite3_stmt* statement = nullptr;
            Check(sqlite3_prepare_v2(g_limit, kQuery, -1, &statement, nullptr) == SQLITE_OK, "cannot prepare");
            const int columns = sqlite3_column_count(statement);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    if (text != nullptr)
                        sum += std::strlen(text);
                }
                ++rows;
            }
            sqlite3_finalize(statement);
        }
        if (rows != kRows)
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void ForEachTypedRowBench(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    for (auto _ : state) {
        std::size_t rows = 0;
        std::size_t sum = 0;
        bool ok;
        {
            const Counted counted;
            ok = g_library->ForEachTypedRow(sql, {}, [&](const std::vector<TAVO::Cell>& cells) {
                for (const TAVO::Cell& cell : cells) {
                    switch (cell.type) {
                    case TAVO::ValueType::Integer:
                        sum += static_cast<std::size_t>(cell.integer);
                        break;
                    case TAVO::ValueType::Real:
                        sum += static_cast<std::size_t>(cell.real);
                        break;
                    case TAVO::ValueType::Text:
                        for (unsigned int k = 0; k < cell.size; ++k)
                            sum += static_cast<std::size_t>(cell.text[k]);
                        break;
                    default:
                        break;
                    }
                }
                ++rows;
                return true;
            });
        }
        if (!ok || rows != kRows)
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

// |Numbers|: also each number's text, as SQLite renders it (what a typed
// cell carries besides the number).
template <bool Numbers>
void LimitTypedBench(benchmark::State& state)
{
    for (auto _ : state) {
        std::size_t rows = 0;
        std::size_t sum = 0;
        {
            const Counted counted;
            sqlite3_stmt* statement = nullptr;
            Check(sqlite3_prepare_v2(g_limit, kQuery, -1, &statement, nullptr) == SQLITE_OK, "cannot prepare");
            const int columns = sqlite3_column_count(statement);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c) {
                    switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_INTEGER:
                        sum += static_cast<std::size_t>(sqlite3_column_int64(statement, c));
                        if (Numbers)
                            sum += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                        break;
                    case SQLITE_FLOAT:
                        sum += static_cast<std::size_t>(sqlite3_column_double(statement, c));
                        if (Numbers)
                            sum += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                        break;
                    case SQLITE_TEXT: {
                        const unsigned char* text = sqlite3_column_text(statement, c);
                        const int bytes = sqlite3_column_bytes(statement, c);
                        for (int k = 0; k < bytes; ++k)
                            sum += text[k];
                        break;
                    }
                    default:
                        break;
                    }
                }
                ++rows;
            }
            sqlite3_finalize(statement);
        }
        if (rows != kRows)
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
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
        Add(name + "foreachrow", ForEachRowBench);
        Add(name + "limit", LimitBench);
        Add(name + "readfromtable", ReadFromTableBench);
        Add("stream 200000x4 strlen/foreachrow", ForEachRowLengthBench);
        Add("stream 200000x4 strlen/limit", LimitLengthBench);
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
