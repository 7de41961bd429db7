// Statements: 100,000 short inserts inside one transaction through
// ExecuteSQL and SaveDataToDBEx, and single statements whose texts are 100
// bytes, 2 KiB and 64 KiB long (past the library's first scratch buffer).
//
// Sides:
//   library    the member with the wide text;
//   floor      the wide text turned into UTF-8 in one pass into a buffer kept
//              from call to call, then sqlite3_exec of it (and
//              sqlite3_last_insert_rowid for SaveDataToDBEx);
//   sqlitecpp  std::wstring_convert's to_bytes, then SQLite::Database::exec
//              (and getLastInsertRowid), the transaction by SQLite::Transaction.
//
// Each side has a database file of its own, with the same schema and settings
// (no rollback journal, no syncs). The long statements replace one row inside
// a transaction that stays open for the whole benchmark, so they cost the
// text's conversion and SQLite's parse and no file writes.
#include "compare_support.h"

#include "TAVODB.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>

namespace compare {
namespace {

// Sets the number of texts built at set-up, the item count behind each rate and the row total that
// CheckSame expects, so these stay in step. The benchmark names spell out 100000 by hand and need
// changing with it.
constexpr int kInserts = 100000;
// A negative cache_size counts KiB, so each connection may hold 262144 KiB = 256 MiB of pages.
const char kSettings[] = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144";
// s has no key of its own, so SQLite numbers its rows itself, from 1 again once the table is
// empty. The primary key of big is what lets INSERT OR REPLACE with id 1 keep the table at one
// row.
const char kSchema[] = "CREATE TABLE s(n INTEGER, t TEXT); CREATE TABLE big(id INTEGER PRIMARY KEY, t TEXT)";
const char kEmpty[] = "DELETE FROM s";

// All three handles are opened by SetUpStatements and closed by FinishStatements; the benchmark
// bodies use them without a null test, so they may run only between those two calls.
CTAVODBOperation* g_library = nullptr;
sqlite3* g_floor = nullptr;
SQLite::Database* g_cpp = nullptr;

std::vector<std::wstring> g_inserts;  // the short inserts, in order
// The registered benchmarks keep pointers to these elements, so the vector must not grow or be
// cleared once registration has begun.
std::vector<std::wstring> g_long;     // one long statement per size

// "INSERT OR REPLACE INTO big VALUES(1, '...')" of exactly |bytes| bytes of UTF-8.
std::wstring LongStatement(std::size_t bytes)
{
    const std::wstring head = L"INSERT OR REPLACE INTO big(id, t) VALUES(1, '";
    const std::wstring tail = L"')";
    const std::wstring words = L"lorem ipsum dolor sit amet consectetur adipiscing elit ";
    std::wstring out = head;
    // Adds one character at a time, starting the words again after their 55th. For 100 bytes, the
    // head takes 45 and the tail 2, leaving 53 characters of filler. All of it is ASCII, so
    // characters equal UTF-8 bytes, and no quote in the words can end the SQL literal early. A
    // size below 47 still gives the bare head and tail.
    while (out.size() + tail.size() < bytes)
        out += words[(out.size() - head.size()) % words.size()];
    return out + tail;
}

// ---- The floor ----

bool FloorExec(const std::wstring& sql, std::vector<char>& buffer)
{
    // The converted text lives in the buffer, so the pointer holds only until the next conversion;
    // sqlite3_exec has finished with it by then.
    return sqlite3_exec(g_floor, FloorUtf8(sql, buffer), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// ---- The inserts ----

void LibraryInserts(benchmark::State& state)
{
    for (auto _ : state) {
        bool ok;
        {
            // The scope closes before PauseTiming, which keeps the emptying of the table out of
            // the instruction counts as well as out of the time.
            const Counted counted;
            ok = g_library->BeginTransaction() == 0;
            // The call stands before "&& ok" so that one failure does not short-circuit the
            // remaining inserts or the commit. Note the two conventions: the transaction members
            // report success as 0, ExecuteSQL as true.
            for (const std::wstring& sql : g_inserts)
                ok = g_library->ExecuteSQL(sql) && ok;
            ok = g_library->CommitTransaction() == 0 && ok;
        }
        // Emptying the table untimed makes each iteration insert into an empty s instead of an
        // ever larger one.
        state.PauseTiming();
        if (!ok || !g_library->ExecuteSQL(Widen(kEmpty)))
            state.SkipWithError("an insert failed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInserts);
}

void LibraryInsertsRowId(benchmark::State& state)
{
    for (auto _ : state) {
        bool ok;
        long last = 0;
        {
            const Counted counted;
            ok = g_library->BeginTransaction() == 0;
            // Each call replaces the id from the one before; only the final id is tested below,
            // where zero or less counts as a failure.
            for (const std::wstring& sql : g_inserts)
                last = g_library->SaveDataToDBEx(sql);
            ok = g_library->CommitTransaction() == 0 && ok;
        }
        state.PauseTiming();
        if (!ok || last <= 0 || !g_library->ExecuteSQL(Widen(kEmpty)))
            state.SkipWithError("an insert failed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInserts);
}

void FloorInserts(benchmark::State& state, bool rowIds)
{
    // Declared outside the loop so that its memory is reused: after the longest insert has been
    // converted once, no later call allocates.
    std::vector<char> buffer;
    for (auto _ : state) {
        bool ok;
        std::int64_t last = 0;
        {
            const Counted counted;
            ok = sqlite3_exec(g_floor, "begin transaction;", nullptr, nullptr, nullptr) == SQLITE_OK;
            for (const std::wstring& sql : g_inserts) {
                ok = FloorExec(sql, buffer) && ok;
                // With rowIds set this is the counterpart of SaveDataToDBEx, otherwise of
                // ExecuteSQL.
                if (rowIds)
                    last = sqlite3_last_insert_rowid(g_floor);
            }
            ok = sqlite3_exec(g_floor, "commit transaction;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        }
        // The ids are otherwise unused here; this keeps the compiler from treating the last one as
        // dead.
        benchmark::DoNotOptimize(last);
        state.PauseTiming();
        if (!ok || sqlite3_exec(g_floor, kEmpty, nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("an insert failed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInserts);
}

void CppInserts(benchmark::State& state, bool rowIds)
{
    for (auto _ : state) {
        std::int64_t last = 0;
        {
            const Counted counted;
            // Built anew in every iteration and inside the counted scope, so the converter's
            // construction is part of this side's cost, spread over all the inserts.
            UserConverter convert;
            // SQLiteCpp reports errors by throwing, hence no ok flag on this side. If an exception
            // leaves the scope before commit, the transaction's destructor rolls back.
            SQLite::Transaction transaction(*g_cpp);
            for (const std::wstring& sql : g_inserts) {
                g_cpp->exec(convert.ToUtf8(sql));
                if (rowIds)
                    last = g_cpp->getLastInsertRowid();
            }
            transaction.commit();
        }
        benchmark::DoNotOptimize(last);
        state.PauseTiming();
        g_cpp->exec(kEmpty);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInserts);
}

// ---- The long statements ----

void LibraryLong(benchmark::State& state, const std::wstring* sql)
{
    // Begin and commit stand outside the loop, so neither is part of the time per statement.
    g_library->BeginTransaction();
    for (auto _ : state) {
        const Counted counted;
        if (!g_library->ExecuteSQL(*sql))
            state.SkipWithError("the statement failed");
    }
    g_library->CommitTransaction();
    // The statement is pure ASCII, so its count of wide characters is also its count of UTF-8
    // bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql->size()));
}

void FloorLong(benchmark::State& state, const std::wstring* sql)
{
    std::vector<char> buffer;
    sqlite3_exec(g_floor, "begin transaction;", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        const Counted counted;
        if (!FloorExec(*sql, buffer))
            state.SkipWithError("the statement failed");
    }
    sqlite3_exec(g_floor, "commit transaction;", nullptr, nullptr, nullptr);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql->size()));
}

void CppLong(benchmark::State& state, const std::wstring* sql)
{
    UserConverter convert;
    SQLite::Transaction transaction(*g_cpp);
    for (auto _ : state) {
        const Counted counted;
        g_cpp->exec(convert.ToUtf8(*sql));
    }
    transaction.commit();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql->size()));
}

// Every side's table holds the same rows after the same statements.
std::vector<std::string> Dump(sqlite3* db)
{
    std::vector<std::string> out;
    // Yields one string per row, such as "0|name 0", with the rows of s ahead of the one in big.
    // The callback builds strings straight from the values, which relies on no column being NULL;
    // returning 0 tells SQLite to go on.
    sqlite3_exec(
        db, "SELECT n, t FROM s UNION ALL SELECT id, t FROM big",
        [](void* context, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(values[0]) + "|" + values[1]);
            return 0;
        },
        &out, nullptr);
    return out;
}

void CheckSame(const TempFolder& folder)
{
    std::vector<char> buffer;
    Check(g_library->BeginTransaction() == 0, "the library cannot begin");
    long libraryLast = 0;
    for (const std::wstring& sql : g_inserts)
        libraryLast = g_library->SaveDataToDBEx(sql);
    Check(g_library->CommitTransaction() == 0, "the library cannot commit");
    Check(sqlite3_exec(g_floor, "begin transaction;", nullptr, nullptr, nullptr) == SQLITE_OK, "the floor cannot begin");
    for (const std::wstring& sql : g_inserts)
        Check(FloorExec(sql, buffer), "a floor insert failed");
    Check(sqlite3_exec(g_floor, "commit transaction;", nullptr, nullptr, nullptr) == SQLITE_OK,
          "the floor cannot commit");
    // Must come before the long statements: each of them inserts a row with id 1 and so overwrites
    // the connection's last row id.
    Check(libraryLast == sqlite3_last_insert_rowid(g_floor), "the last row ids differ");
    {
        UserConverter convert;
        SQLite::Transaction transaction(*g_cpp);
        for (const std::wstring& sql : g_inserts)
            g_cpp->exec(convert.ToUtf8(sql));
        transaction.commit();
        Check(g_cpp->getLastInsertRowid() == libraryLast, "SQLiteCpp's last row id differs");
        // These run after the commit, each in a transaction of its own, so the connections opened
        // below can see them. All three write id 1, which leaves only the 64 KiB text in big.
        for (const std::wstring& sql : g_long) {
            Check(g_library->ExecuteSQL(sql), "a long library statement failed");
            Check(FloorExec(sql, buffer), "a long floor statement failed");
            g_cpp->exec(convert.ToUtf8(sql));
        }
    }
    // Read each side's file through a connection of its own.
    const char* const files[] = {"statements-library.db", "statements-floor.db", "statements-sqlitecpp.db"};
    std::vector<std::vector<std::string>> dumps;
    for (const char* name : files) {
        sqlite3* db = nullptr;
        Check(sqlite3_open(folder.File(name).c_str(), &db) == SQLITE_OK, "cannot open a statements database");
        dumps.push_back(Dump(db));
        sqlite3_close(db);
    }
    // 100000 rows of s and the single row of big make 100001. Dump ignores SQLite's result code,
    // so this count also catches a read that failed or stopped early.
    Check(dumps[0].size() == static_cast<std::size_t>(kInserts) + 1, "the library's table lacks rows");
    Check(dumps[0] == dumps[1] && dumps[0] == dumps[2], "the sides' tables differ");

    // Leaves s empty for the first benchmark iteration; big keeps its row, which the long
    // statements replace anyway.
    Check(g_library->ExecuteSQL(Widen(kEmpty)), "the library cannot empty its table");
    Check(sqlite3_exec(g_floor, kEmpty, nullptr, nullptr, nullptr) == SQLITE_OK, "the floor cannot empty its table");
    g_cpp->exec(kEmpty);
}

} // namespace

void SetUpStatements(const TempFolder& folder)
{
    // n = 0 gives VALUES(0, 'name 0'), stored under row id 1; the last, n = 99999, gets row id
    // 100000.
    for (int n = 0; n < kInserts; ++n) {
        const std::wstring number = std::to_wstring(n);
        g_inserts.push_back(L"INSERT INTO s(n, t) VALUES(" + number + L", 'name " + number + L"')");
    }
    for (const std::size_t bytes : {std::size_t{100}, std::size_t{2048}, std::size_t{65536}})
        g_long.push_back(LongStatement(bytes));

    g_library = new CTAVODBOperation;
    Check(g_library->ConnectDB(folder.LibraryPath("statements-library.db"), true), "the library cannot connect");
    Check(g_library->ExecuteSQL(Widen(kSettings)) && g_library->ExecuteSQL(Widen(kSchema)),
          "the library cannot set up its database");
    Check(sqlite3_open(folder.File("statements-floor.db").c_str(), &g_floor) == SQLITE_OK, "the floor cannot connect");
    Check(sqlite3_exec(g_floor, kSettings, nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(g_floor, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK,
          "the floor cannot set up its database");
    g_cpp = new SQLite::Database(folder.File("statements-sqlitecpp.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    g_cpp->exec(kSettings);
    g_cpp->exec(kSchema);
    // Runs after all three sides have their schema and before anything is registered; a mismatch
    // ends the program.
    if (!UnderValgrind())
        CheckSame(folder);

    // The reporter splits a name at its last slash, so the text before it must be identical for
    // all sides of a workload.
    const std::string inserts = "statements 100000 inserts ";
    Add(inserts + "ExecuteSQL/library", &LibraryInserts);
    Add(inserts + "ExecuteSQL/floor", [](benchmark::State& s) { FloorInserts(s, false); });
    Add(inserts + "ExecuteSQL/sqlitecpp", [](benchmark::State& s) { CppInserts(s, false); });
    Add(inserts + "SaveDataToDBEx/library", &LibraryInsertsRowId);
    Add(inserts + "SaveDataToDBEx/floor", [](benchmark::State& s) { FloorInserts(s, true); });
    Add(inserts + "SaveDataToDBEx/sqlitecpp", [](benchmark::State& s) { CppInserts(s, true); });
    // Labels for g_long by index: same order and same number as the sizes given to LongStatement
    // above.
    const char* const sizes[] = {"100 B", "2 KiB", "64 KiB"};
    for (std::size_t i = 0; i < g_long.size(); ++i) {
        const std::wstring* sql = &g_long[i];
        const std::string base = std::string("statement text ") + sizes[i] + " ExecuteSQL/";
        // Captures the pointer by value, because the benchmark runs after this function has
        // returned.
        Add(base + "library", [sql](benchmark::State& s) { LibraryLong(s, sql); });
        Add(base + "floor", [sql](benchmark::State& s) { FloorLong(s, sql); });
        Add(base + "sqlitecpp", [sql](benchmark::State& s) { CppLong(s, sql); });
    }
}

void FinishStatements()
{
    // Call this once the benchmarks have run and while the folder still exists. Resetting each
    // pointer makes a second call harmless, as deleting or closing null does nothing.
    delete g_cpp;
    g_cpp = nullptr;
    sqlite3_close(g_floor);
    g_floor = nullptr;
    delete g_library;
    g_library = nullptr;
}

} // namespace compare
