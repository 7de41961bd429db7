// The typed road, ForEachTypedRow, against SQLite's own typed loop and
// SQLiteCpp's typed getters, on a table of 200,000 rows of an integer, a
// real, a 16-character ASCII text and a 12-byte blob:
//   read/foreachtypedrow  one ForEachTypedRow over the table; the visitor
//                         adds up the integers, the reals, the texts' sizes
//                         (Cell::size) and the blobs' sizes;
//   read/typedloop        SQLite's own loop: sqlite3_column_type, then
//                         _int64, _double, _text decoded into one reused wide
//                         buffer (the floor's codec), or _blob and _bytes;
//                         the same sums;
//   read/sqlitecpp        SQLite::Statement, getColumn(i) with isInteger()/
//                         getInt64(), isFloat()/getDouble(), isText()/
//                         getText() decoded into one reused wide buffer,
//                         isBlob()/getBlob()/getBytes(); the same sums;
//   read/foreachrow       the plain road for comparison: one ForEachRow, the
//                         visitor adding up each cell's wcslen (a blob's cell
//                         is its bytes up to the first zero, as text).
// And 100,000 inserts of such rows inside one transaction:
//   insert/foreachtypedrow  one ForEachTypedRow per row, the text bound from
//                           a std::wstring, the blob with Value::Blob, the
//                           parameters as a braced list;
//   insert/reused           one prepared statement, bound (the text as UTF-8
//                           made beforehand, SQLITE_STATIC), stepped and reset
//                           per row.
// The targets: reads within 1.25 times the typed loop and below SQLiteCpp;
// inserts within 1.2 times the reused statement.
#include "compare_support.h"
#include "timed_reads.h"

#include "TAVODB.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <cwchar>
#include <memory>

namespace {

using namespace compare;

// Has to be at least kInserts: TimeInserts indexes g_values up to kInserts - 1, and MakeValues
// fills exactly kRows entries.
constexpr int kRows = 200000;
constexpr int kInserts = 100000;
const char kQuery[] = "SELECT i, r, t, b FROM typed";
// A negative cache_size counts KiB rather than pages, so 262144 stands for 256 MiB. The setting
// belongs to a connection, so main applies it to each of the three.
const char kCacheSize[] = "PRAGMA cache_size=-262144";

// The three connections are opened in main on the same file, before the benchmarks run, and closed
// there afterwards. The benchmark functions only borrow them.
CTAVODBOperation* g_library = nullptr;
sqlite3* g_limit = nullptr;
std::unique_ptr<SQLite::Database> g_cpp;

// The values of row |n|, as each side binds them.
struct RowValues
{
    long long integer;
    double real;
    // The same text twice: wide for the library's parameters, UTF-8 for SQLite's own binding, so
    // that the reused statement spends no time on conversion.
    std::wstring wide;
    std::string utf8;
    unsigned char blob[12];
};
// Filled once by MakeValues and left alone afterwards. The SQLITE_STATIC bindings point straight
// into these elements, so resizing the vector while a statement is bound would leave them
// dangling.
std::vector<RowValues> g_values;

void MakeValues()
{
    ValueMaker maker;
    g_values.resize(kRows);
    for (int n = 0; n < kRows; ++n) {
        RowValues& v = g_values[static_cast<std::size_t>(n)];
        v.integer = maker.Integer();
        v.real = ValueMaker::Real(n, 1);
        v.utf8 = ValueMaker::Key(n);  // 16 ASCII characters
        // Widens byte by byte, which gives the right text only because every character is ASCII,
        // one byte to one wchar_t.
        v.wide.assign(v.utf8.begin(), v.utf8.end());
        // The cast keeps the low eight bits: row 1 has 7 + 2 * 31 = 69 at k = 2, and row 40 starts
        // with 280 - 256 = 24. Row 0 starts with a zero byte, so a reader that stops at the first
        // zero sees an empty blob there.
        for (unsigned k = 0; k < sizeof v.blob; ++k)
            v.blob[k] = static_cast<unsigned char>(n * 7 + k * 31);
    }
}

void CreateTable(sqlite3* db, const char* table)
{
    // The table name goes into the statement unquoted, so it must be a plain identifier.
    // ForEachTypedRowInsert spells out the same four columns itself; change both together, or the
    // two insert sides fill different tables.
    const std::string create = std::string("CREATE TABLE ") + table + "(i INTEGER, r REAL, t TEXT, b BLOB)";
    Check(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "cannot create a table");
}

void CreateTypedDatabase(const std::string& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "cannot create the database");
    // One transaction around all the rows spares a commit per row. Without a journal nothing can
    // be rolled back, which matters little for a file built anew on each run.
    Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK,
          "cannot begin");
    CreateTable(db, "typed");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO typed VALUES(?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK,
          "cannot prepare the insert");
    for (const RowValues& v : g_values) {
        sqlite3_bind_int64(insert, 1, v.integer);
        sqlite3_bind_double(insert, 2, v.real);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That holds here
        // because v refers to an element of g_values, which outlives the statement.
        sqlite3_bind_text(insert, 3, v.utf8.c_str(), static_cast<int>(v.utf8.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 4, v.blob, sizeof v.blob, SQLITE_STATIC);
        Check(sqlite3_step(insert) == SQLITE_DONE, "cannot insert a row");
        // A statement that has been stepped must be reset before it is bound again; otherwise the
        // next row's bind calls return SQLITE_MISUSE.
        sqlite3_reset(insert);
    }
    // Must come before sqlite3_close, which refuses with SQLITE_BUSY while a statement is still
    // open.
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "cannot commit");
    sqlite3_close(db);
}

// ---- Reads ----

void ForEachTypedRowRead(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    TimeReads(state, kRows, "the read failed", [&sql](std::size_t& sum) {
        std::size_t rows = 0;
        const bool ok = g_library->ForEachTypedRow(sql, {}, [&](const std::vector<TAVO::Cell>& cells) {
            for (const TAVO::Cell& cell : cells) {
                switch (cell.type) {
                case TAVO::ValueType::Integer:
                    // The sum exists to make each side use its values. Unsigned addition wraps, so
                    // a large total does no harm.
                    sum += static_cast<std::size_t>(cell.integer);
                    break;
                case TAVO::ValueType::Real:
                    sum += static_cast<std::size_t>(cell.real);
                    break;
                case TAVO::ValueType::Text:
                case TAVO::ValueType::Blob:
                    // With 16 ASCII characters and a 12-byte blob, these two cells add 28 per row,
                    // as they do in TypedLoopRead.
                    sum += cell.size;
                    break;
                default:
                    break;
                }
            }
            ++rows;
            return true;
        });
        // A failed read reports 0 rows, which can never pass for the kRows handed to TimeReads.
        return ok ? rows : 0;
    });
}

void ForEachRowRead(benchmark::State& state)
{
    const std::wstring sql = Widen(kQuery);
    TimeReads(state, kRows, "the read failed", [&sql](std::size_t& sum) {
        std::size_t rows = 0;
        const bool ok = g_library->ForEachRow(sql, {}, [&](const std::vector<const wchar_t*>& cells) {
            // A null pointer has no text to measure, and wcslen on it would be undefined, so such
            // cells are passed over.
            for (const wchar_t* cell : cells)
                if (cell != nullptr)
                    sum += std::wcslen(cell);
            ++rows;
            return true;
        });
        return ok ? rows : 0;
    });
}

// The decoded length of a UTF-8 text, decoded into |wide|, reused.
inline std::size_t DecodeLength(const unsigned char* text, std::vector<wchar_t>& wide)
{
    // Measures first, then decodes. The buffer grows only when a text with its terminator does not
    // fit, and never shrinks: a 16-character text needs 17 elements, so the 64 that the callers
    // start with are never reallocated.
    const std::size_t length = FloorWideLength(text);
    if (wide.size() < length + 1)
        wide.resize(length + 1);
    FloorDecode(text, wide.data());
    // Only the length is returned, so without this the compiler could drop the decoding as unused
    // work.
    benchmark::DoNotOptimize(wide.data());
    return length;
}

void TypedLoopRead(benchmark::State& state)
{
    std::vector<wchar_t> wide(64);
    TimeReads(state, kRows, "the read failed", [&wide](std::size_t& sum) {
        std::size_t rows = 0;
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(g_limit, kQuery, -1, &statement, nullptr) == SQLITE_OK, "cannot prepare");
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // The type is asked before the value is fetched, because a fetch that converts a
                // value leaves its type undefined. Each case then uses the accessor of that very
                // type, so SQLite converts nothing.
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    sum += static_cast<std::size_t>(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    sum += static_cast<std::size_t>(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT:
                    sum += DecodeLength(sqlite3_column_text(statement, c), wide);
                    break;
                case SQLITE_BLOB:
                    // The blob is fetched before its size, the order SQLite recommends. Its
                    // pointer is otherwise unused, so DoNotOptimize keeps the call's result alive.
                    benchmark::DoNotOptimize(sqlite3_column_blob(statement, c));
                    sum += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
                    break;
                default:
                    break;
                }
            }
            ++rows;
        }
        sqlite3_finalize(statement);
        return rows;
    });
}

void SQLiteCppRead(benchmark::State& state)
{
    std::vector<wchar_t> wide(64);
    TimeReads(state, kRows, "the read failed", [&wide](std::size_t& sum) {
        std::size_t rows = 0;
        // Lives inside the lambda, so preparing and finalizing are part of every read, as they are
        // in TypedLoopRead.
        SQLite::Statement query(*g_cpp, kQuery);
        const int columns = query.getColumnCount();
        while (query.executeStep()) {
            for (int c = 0; c < columns; ++c) {
                // The tests below ask for the column's type one after another, where the typed
                // loop asks once and switches. A NULL matches none of them and adds nothing.
                const SQLite::Column column = query.getColumn(c);
                if (column.isInteger()) {
                    sum += static_cast<std::size_t>(column.getInt64());
                } else if (column.isFloat()) {
                    sum += static_cast<std::size_t>(column.getDouble());
                } else if (column.isText()) {
                    sum += DecodeLength(reinterpret_cast<const unsigned char*>(column.getText()), wide);
                } else if (column.isBlob()) {
                    benchmark::DoNotOptimize(column.getBlob());
                    sum += static_cast<std::size_t>(column.getBytes());
                }
            }
            ++rows;
        }
        return rows;
    });
}

// ---- Inserts ----

// Runs |insert| for every row of g_values up to kInserts into a fresh table,
// inside one transaction of |db|'s connection, timing only the inserts.
template <class Begin, class Insert, class End>
void TimeInserts(benchmark::State& state, Begin begin, Insert insert, End end)
{
    for (auto _ : state) {
        // Dropping, creating and preparing happen in begin, off the clock, so that every iteration
        // starts with an empty table.
        state.PauseTiming();
        begin();
        state.ResumeTiming();
        bool ok = true;
        {
            // The inner block ends this object's life before end() runs, so it covers the inserts
            // and not the commit.
            const Counted counted;
            // insert stands to the left of && so that it runs for every row. With ok first, one
            // failure would skip all later inserts and shorten the measured time.
            for (int n = 0; n < kInserts; ++n)
                ok = insert(g_values[static_cast<std::size_t>(n)]) && ok;
        }
        state.PauseTiming();
        if (!ok || !end())
            state.SkipWithError("an insert failed");
        // The timer has to be running again when the loop comes round, since the next iteration
        // begins by pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInserts);
}

void ForEachTypedRowInsert(benchmark::State& state)
{
    const std::wstring sql = L"INSERT INTO target VALUES(?, ?, ?, ?)";
    TimeInserts(
        state,
        [] {
            // Removes the table of the previous iteration, makes an empty one, and opens the
            // transaction last, so that all the inserts fall into it.
            Check(g_library->ExecuteSQL(L"DROP TABLE IF EXISTS target; CREATE TABLE target(i INTEGER, r REAL, t TEXT, b BLOB);"
                                        L" BEGIN"),
                  "the library cannot make its table");
        },
        [&sql](const RowValues& v) {
            // Every call hands over the SQL text and a fresh parameter list, whereas ReusedInsert
            // keeps one prepared statement. An INSERT yields no rows, so there is no visitor.
            return g_library->ForEachTypedRow(sql, {v.integer, v.real, v.wide, TAVO::Value::Blob(v.blob, sizeof v.blob)},
                                              nullptr);
        },
        [] { return g_library->ExecuteSQL(L"COMMIT"); });
}

void ReusedInsert(benchmark::State& state)
{
    // Shared by the three lambdas through a reference: the first prepares it, the second binds and
    // steps it, the third finalizes it. A capture by value would leave the later two with a null
    // statement.
    sqlite3_stmt* insert = nullptr;
    TimeInserts(
        state,
        [&insert] {
            Check(sqlite3_exec(g_limit, "DROP TABLE IF EXISTS target; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK,
                  "cannot begin");
            CreateTable(g_limit, "target");
            // Comes after CreateTable, because preparing looks the table up and fails if it does
            // not exist.
            Check(sqlite3_prepare_v2(g_limit, "INSERT INTO target VALUES(?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK,
                  "cannot prepare the insert");
        },
        [&insert](const RowValues& v) {
            sqlite3_bind_int64(insert, 1, v.integer);
            sqlite3_bind_double(insert, 2, v.real);
            sqlite3_bind_text(insert, 3, v.utf8.c_str(), static_cast<int>(v.utf8.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 4, v.blob, sizeof v.blob, SQLITE_STATIC);
            // SQLITE_DONE is the success of an INSERT. The result is kept so that the statement
            // can be reset on failure too, ready for the next row.
            const bool done = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
            return done;
        },
        [&insert] {
            // begin prepares a new statement for each iteration, so this one is released here,
            // before the commit.
            sqlite3_finalize(insert);
            insert = nullptr;
            return sqlite3_exec(g_limit, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        });
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Initialize(argc, argv, 9, options))
        return 1;
    {
        const TempFolder folder("tavodb-bench-typed-");
        const std::string file = folder.File("typed.db");
        std::printf("Creating %d rows of an integer, a real, a text and a blob in %s\n", kRows, file.c_str());
        // Must precede CreateTypedDatabase, which inserts whatever g_values holds and would
        // otherwise leave the table empty.
        MakeValues();
        CreateTypedDatabase(file);
        g_library = new CTAVODBOperation;
        Check(g_library->ConnectDB(folder.LibraryPath("typed.db"), false), "the library cannot connect");
        Check(g_library->ExecuteSQL(Widen(kCacheSize)), "the library cannot set its cache size");
        // Neither setting is stored in the file, so those made in CreateTypedDatabase ended with
        // its connection. Both inserting connections get the same ones, to keep the comparison
        // even.
        Check(g_library->ExecuteSQL(L"PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF"), "the library cannot set its journal");
        Check(sqlite3_open(file.c_str(), &g_limit) == SQLITE_OK, "the limit cannot connect");
        // Repeats the value of kCacheSize; change the two together, or the sides read with
        // different caches.
        Check(sqlite3_exec(g_limit, "PRAGMA cache_size=-262144; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr,
                           nullptr, nullptr) == SQLITE_OK,
              "cannot set the cache");
        g_cpp = std::make_unique<SQLite::Database>(file);
        g_cpp->exec(kCacheSize);

        // Add only registers. The part of the name after the slash is the side, and the reporter
        // below refers to the sides by the same words.
        Add("typed 200000x4 read/foreachtypedrow", ForEachTypedRowRead);
        Add("typed 200000x4 read/typedloop", TypedLoopRead);
        Add("typed 200000x4 read/sqlitecpp", SQLiteCppRead);
        Add("typed 200000x4 read/foreachrow", ForEachRowRead);
        Add("typed 100000x4 insert/foreachtypedrow", ForEachTypedRowInsert);
        Add("typed 100000x4 insert/reused", ReusedInsert);
        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        // The number is the highest allowed ratio of foreachtypedrow's time to that side's: if
        // typedloop takes 40 ms, 1.25 allows 50 ms. Zero sets no target, so foreachrow is shown
        // for comparison only.
        CompareReporter reporter("foreachtypedrow",
                                 {{"typedloop", 1.25, ""}, {"sqlitecpp", 1.0, ""}, {"reused", 1.2, ""}, {"foreachrow", 0, ""}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        Publish(reporter.Table("bench_typed: ForEachTypedRow against SQLite's typed loop and SQLiteCpp"),
                options.summaryOut);

        // Closed by hand while the folder still exists. Left to itself, this global would be
        // destroyed after main returns, later than the folder object.
        g_cpp.reset();
        sqlite3_close(g_limit);
        delete g_library;
    }
    benchmark::Shutdown();
    return 0;
}
