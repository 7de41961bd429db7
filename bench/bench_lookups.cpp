// Point lookups, the pattern of hosts that fetch one row at a time: 50,000
// lookups of `SELECT a, c, r FROM t WHERE rowid = ?` with a wide key bound as
// text, on a table of 200,000 rows whose pages are all in SQLite's cache.
// Every side takes the key as wide text and hands back every value as wide
// text, every character touched:
//   foreachrow  one ForEachRow per key;
//   limit       one prepared statement, rebound and reset for every key, the
//               key encoded and each value decoded by the floor's one-pass
//               codec into buffers reused throughout: no allocation;
//   sqlitecpp   one SQLite::Statement, reset, bound and stepped for every
//               key, the key and each getColumn(i).getString() converted as
//               SQLiteCpp's users do (std::wstring_convert).
// And with the key bound as an integer and each value read with its type:
//   typed/foreachrow   one ForEachTypedRow per key;
//   typed/typedlimit   the reused statement, sqlite3_bind_int64, then
//                      sqlite3_column_type and _int64, _double, or _text
//                      decoded by the floor's codec;
//   typed/numbertext   the typed limit, with each number's text taken as
//                      well (sqlite3_column_text), which a typed cell carries.
// The targets: ForEachRow within 1.15 times the limit, and below SQLiteCpp;
// ForEachTypedRow within 1.15 times the typed limit.
#include "compare_support.h"
#include "timed_reads.h"

#include "TAVODB.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {

using namespace compare;

constexpr int kRows = 200000;
constexpr int kLookups = 50000;
const char kQuery[] = "SELECT a, c, r FROM t WHERE rowid = ?";
const char kCacheSize[] = "PRAGMA cache_size=-262144";

CTAVODBOperation* g_library = nullptr;
sqlite3* g_limit = nullptr;
std::unique_ptr<SQLite::Database> g_cpp;
// The keys in lookup order, as each side takes them.
std::vector<std::wstring> g_wideKeys;
std::vector<long long> g_intKeys;

void CreateLookupDatabase(const std::string& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "cannot create the database");
    Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN; CREATE TABLE t(a INTEGER, c TEXT, r REAL)",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "cannot create the table");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK,
          "cannot prepare the insert");
    ValueMaker values;
    for (int n = 0; n < kRows; ++n) {
        sqlite3_bind_int64(insert, 1, values.Integer());
        sqlite3_bind_text(insert, 2, ValueMaker::Ascii(n, 2).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, ValueMaker::Real(n, 1));
        Check(sqlite3_step(insert) == SQLITE_DONE, "cannot insert a row");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "cannot commit");
    sqlite3_close(db);
}

// |text| decoded by the floor's codec into |cell|, grown as needed and never
// shrunk: the limit's way to wide text, with no allocation once warm.
inline const wchar_t* DecodeInto(const unsigned char* text, std::vector<wchar_t>& cell)
{
    const std::size_t length = FloorWideLength(text);
    if (cell.size() < length + 1)
        cell.resize(length + 1);
    FloorDecode(text, cell.data());
    cell[length] = L'\0';
    return cell.data();
}

void ForEachRowBench(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    TimeReads(state, kLookups, "a lookup failed", [&sql](std::size_t& sum) {
        std::size_t rows = 0;
        bool ok = true;
        const CTAVODBOperation::RowVisitor visit = [&](const std::vector<const wchar_t*>& cells) {
            for (const wchar_t* cell : cells)
                if (cell != nullptr)
                    sum += Touch(cell);
            ++rows;
            return true;
        };
        for (const std::wstring& key : g_wideKeys)
            ok = g_library->ForEachRow(sql, {key.c_str()}, visit) && ok;
        return ok ? rows : 0;
    });
}

// The limit's statement, prepared once for all iterations; for each key,
// |bind| binds it, then every row is stepped and |perValue| applied to each
// of its values.
template <class Bind, class PerValue>
void LimitLookups(benchmark::State& state, Bind bind, PerValue perValue)
{
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(g_limit, kQuery, -1, &statement, nullptr) == SQLITE_OK, "cannot prepare");
    TimeReads(state, kLookups, "a lookup failed", [&](std::size_t& sum) {
        std::size_t rows = 0;
        for (std::size_t i = 0; i < g_intKeys.size(); ++i) {
            bind(statement, i);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < 3; ++c)
                    sum += perValue(statement, c);
                ++rows;
            }
            sqlite3_reset(statement);
        }
        return rows;
    });
    sqlite3_finalize(statement);
}

void LimitBench(benchmark::State& state)
{
    std::vector<char> key;
    std::vector<wchar_t> cell(64);
    LimitLookups(
        state,
        [&key](sqlite3_stmt* statement, std::size_t i) {
            sqlite3_bind_text(statement, 1, FloorUtf8(g_wideKeys[i], key), -1, SQLITE_STATIC);
        },
        [&cell](sqlite3_stmt* statement, int c) {
            return Touch(DecodeInto(sqlite3_column_text(statement, c), cell));
        });
}

void SQLiteCppBench(benchmark::State& state)
{
    SQLite::Statement query(*g_cpp, kQuery);
    UserConverter convert;
    TimeReads(state, kLookups, "a lookup failed", [&](std::size_t& sum) {
        std::size_t rows = 0;
        for (const std::wstring& wideKey : g_wideKeys) {
            query.reset();
            query.bind(1, convert.ToUtf8(wideKey));
            while (query.executeStep()) {
                for (int c = 0; c < 3; ++c)
                    sum += Touch(convert.ToWide(query.getColumn(c).getString()));
                ++rows;
            }
        }
        return rows;
    });
}

void ForEachTypedRowBench(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    TimeReads(state, kLookups, "a lookup failed", [&sql](std::size_t& sum) {
        std::size_t rows = 0;
        bool ok = true;
        const CTAVODBOperation::TypedRowVisitor visit = [&](const std::vector<TAVO::Cell>& cells) {
            for (const TAVO::Cell& cell : cells)
                sum += SumTyped(cell);
            ++rows;
            return true;
        };
        for (const long long key : g_intKeys)
            ok = g_library->ForEachTypedRow(sql, {key}, visit) && ok;
        return ok ? rows : 0;
    });
}

// |Numbers|: also each number's text, as SQLite renders it (what a typed
// cell carries besides the number).
template <bool Numbers>
void LimitTypedBench(benchmark::State& state)
{
    std::vector<wchar_t> cell(64);
    const auto decode = [&cell](sqlite3_stmt* statement, int c) {
        return Touch(DecodeInto(sqlite3_column_text(statement, c), cell));
    };
    LimitLookups(
        state, [](sqlite3_stmt* statement, std::size_t i) { sqlite3_bind_int64(statement, 1, g_intKeys[i]); },
        [&decode](sqlite3_stmt* statement, int c) { return SumTypedColumn<Numbers>(statement, c, decode); });
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Initialize(argc, argv, 9, options))
        return 1;
    {
        const TempFolder folder("tavodb-bench-lookups-");
        const std::string file = folder.File("lookups.db");
        std::printf("Creating %d rows of 3 columns in %s\n", kRows, file.c_str());
        CreateLookupDatabase(file);
        // Keys spread over the whole table, the same for every side.
        std::uint32_t seed = 2463534242u;
        for (int i = 0; i < kLookups; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            g_intKeys.push_back(1 + seed % kRows);
            g_wideKeys.push_back(std::to_wstring(g_intKeys.back()));
        }

        g_library = new CTAVODBOperation;
        Check(g_library->ConnectDB(folder.LibraryPath("lookups.db"), false), "the library cannot connect");
        Check(g_library->ExecuteSQL(Widen(kCacheSize)), "the library cannot set its cache size");
        Check(sqlite3_open(file.c_str(), &g_limit) == SQLITE_OK, "the limit cannot connect");
        Check(sqlite3_exec(g_limit, kCacheSize, nullptr, nullptr, nullptr) == SQLITE_OK, "cannot set the cache");
        g_cpp = std::make_unique<SQLite::Database>(file);
        g_cpp->exec(kCacheSize);
        // Every page into each connection's cache before any timing.
        Check(g_library->ExecuteSQL(L"SELECT sum(length(c)) FROM t"), "the library cannot warm its cache");
        Check(sqlite3_exec(g_limit, "SELECT sum(length(c)) FROM t", nullptr, nullptr, nullptr) == SQLITE_OK,
              "the limit cannot warm its cache");
        g_cpp->exec("SELECT sum(length(c)) FROM t");

        const std::string name = "lookup 50000 of 200000x3/";
        Add(name + "foreachrow", ForEachRowBench);
        Add(name + "limit", LimitBench);
        Add(name + "sqlitecpp", SQLiteCppBench);
        Add("lookup 50000 of 200000x3 typed/foreachrow", ForEachTypedRowBench);
        Add("lookup 50000 of 200000x3 typed/typedlimit", LimitTypedBench<false>);
        Add("lookup 50000 of 200000x3 typed/numbertext", LimitTypedBench<true>);
        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        CompareReporter reporter("foreachrow", {{"limit", 1.15, ""}, {"sqlitecpp", 1.0, ""}, {"typedlimit", 1.15, ""}, {"numbertext", 0, ""}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        Publish(reporter.Table("bench_lookups: ForEachRow point lookups against the limit and SQLiteCpp"),
                options.summaryOut);

        g_cpp.reset();
        sqlite3_close(g_limit);
        delete g_library;
    }
    benchmark::Shutdown();
    return 0;
}
