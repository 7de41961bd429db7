// Host functions against the same function written in C against SQLite's own
// API, on a table of 1,000,000 rows (an integer and a text of 8 to 14
// characters, two of them non-ASCII):
//   integer  SELECT sum(f(i)) FROM t, f returning its integer argument:
//            library: CreateFunction, the query through ForEachTypedRow;
//            c:       sqlite3_create_function_v2 with sqlite3_value_int64 and
//                     sqlite3_result_int64, the query through
//                     sqlite3_prepare_v2 and sqlite3_step.
//   text     SELECT sum(length(f(s))) FROM t, f returning its text argument:
//            library: the function makes its Result from the argument's
//                     wide characters (a std::wstring);
//            c:       decodes sqlite3_value_text into a reused wide buffer
//                     and encodes it back into a reused UTF-8 buffer for
//                     sqlite3_result_text (both sides: SQLITE_TRANSIENT).
// Each iteration runs the whole query once; both sides read the same file,
// which the system keeps in its cache after the first run. The target: the
// library within 1.3 times C.
#include "compare_support.h"

#include "TAVODB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace {

using namespace compare;

constexpr int kRows = 1000000;

CTAVODBOperation* g_library = nullptr;
sqlite3* g_raw = nullptr;
long long g_expectedSum = 0;
long long g_expectedLength = 0;

void CreateDatabase(const std::string& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "cannot create the database");
    const std::string fill = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE t(i INTEGER, s TEXT);"
                             "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT " +
                             std::to_string(kRows) + ") INSERT INTO t SELECT x, 'r\xc3\xa9sum\xc3\xa9-' || x FROM c";
    Check(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "cannot fill the database");
    sqlite3_close(db);
}

// ---- The C side ----

void IntegerInC(sqlite3_context* context, int, sqlite3_value** argv)
{
    sqlite3_result_int64(context, sqlite3_value_int64(argv[0]));
}

struct TextBuffers
{
    std::vector<wchar_t> wide;
    std::vector<char> utf8;
};

void TextInC(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto& buffers = *static_cast<TextBuffers*>(sqlite3_user_data(context));
    const auto* text = sqlite3_value_text(argv[0]);
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    if (buffers.wide.size() < bytes + 1)
        buffers.wide.resize(bytes + 1);
    FloorDecode(text, buffers.wide.data());
    const std::size_t length = FloorWideLength(text);
    // The same encoder as the floor's statements, from the wide characters.
    if (buffers.utf8.size() < length * 4 + 1)
        buffers.utf8.resize(length * 4 + 1);
    char* out = buffers.utf8.data();
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned>(buffers.wide[i]);
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    sqlite3_result_text(context, buffers.utf8.data(), static_cast<int>(out - buffers.utf8.data()), SQLITE_TRANSIENT);
}

long long RunInC(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(g_raw, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// ---- The library's side ----

long long RunInLibrary(const wchar_t* sql)
{
    long long value = -1;
    g_library->ForEachTypedRow(sql, {}, [&value](const std::vector<TAVO::Cell>& cells) {
        value = cells[0].integer;
        return true;
    });
    return value;
}

void Bench(benchmark::State& state, long long (*run)(), long long expected)
{
    for (auto _ : state) {
        long long value;
        {
            const Counted counted;
            value = run();
        }
        if (value != expected)
            state.SkipWithError("wrong result");
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Initialize(argc, argv, 9, options))
        return 1;
    {
        const TempFolder folder("tavodb-bench-functions-");
        const std::string file = folder.File("functions.db");
        std::printf("Creating %d rows in %s\n", kRows, file.c_str());
        CreateDatabase(file);
        g_library = new CTAVODBOperation;
        Check(g_library->ConnectDB(folder.LibraryPath("functions.db"), false), "the library cannot connect");
        Check(g_library->CreateFunction(L"f", 1, true, TAVO::FunctionUse::Direct,
                                        [](const std::vector<TAVO::Cell>& args) { return TAVO::Result(args[0].integer); }),
              "CreateFunction (integer)");
        Check(g_library->CreateFunction(L"g", 1, true, TAVO::FunctionUse::Direct,
                                        [](const std::vector<TAVO::Cell>& args) {
                                            return TAVO::Result(std::wstring(args[0].text, args[0].size));
                                        }),
              "CreateFunction (text)");
        Check(sqlite3_open(file.c_str(), &g_raw) == SQLITE_OK, "the C side cannot connect");
        TextBuffers buffers;
        Check(sqlite3_create_function_v2(g_raw, "f", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                         nullptr, &IntegerInC, nullptr, nullptr, nullptr) == SQLITE_OK,
              "sqlite3_create_function_v2 (integer)");
        Check(sqlite3_create_function_v2(g_raw, "g", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                         &buffers, &TextInC, nullptr, nullptr, nullptr) == SQLITE_OK,
              "sqlite3_create_function_v2 (text)");
        g_expectedSum = static_cast<long long>(kRows) * (kRows + 1) / 2;
        g_expectedLength = RunInC("SELECT sum(length(s)) FROM t");

        const std::string rows = std::to_string(kRows);
        Add("integer " + rows + "/library", [](benchmark::State& state) {
            Bench(state, [] { return RunInLibrary(L"SELECT sum(f(i)) FROM t"); }, g_expectedSum);
        })->UseRealTime();
        Add("integer " + rows + "/c", [](benchmark::State& state) {
            Bench(state, [] { return RunInC("SELECT sum(f(i)) FROM t"); }, g_expectedSum);
        })->UseRealTime();
        Add("text " + rows + "/library", [](benchmark::State& state) {
            Bench(state, [] { return RunInLibrary(L"SELECT sum(length(g(s))) FROM t"); }, g_expectedLength);
        })->UseRealTime();
        Add("text " + rows + "/c", [](benchmark::State& state) {
            Bench(state, [] { return RunInC("SELECT sum(length(g(s))) FROM t"); }, g_expectedLength);
        })->UseRealTime();
        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        CompareReporter reporter("library", {{"c", 1.3, ""}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        Publish(reporter.Table("bench_functions: host functions against the same function in C"), options.summaryOut);

        sqlite3_close(g_raw);
        delete g_library;
    }
    benchmark::Shutdown();
    return 0;
}
