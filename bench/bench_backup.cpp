// BackupTo against SQLite's online backup done by hand, on a database of
// 200 MB (50,000 rows of a 4,000-byte blob), each copy into a fresh file:
//   backupto  the library's BackupTo;
//   byhand    sqlite3_open_v2 of the copy, sqlite3_backup_init,
//             sqlite3_backup_step(-1), sqlite3_backup_finish, sqlite3_close.
// Both read the same source file, whose pages the system keeps in its cache
// after the first copy; the copy of each iteration is removed outside the
// timing. The target: BackupTo within 1.1 times the hand-made backup.
#include "compare_support.h"

#include "TAVODB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

using namespace compare;

// 50,000 rows times 4,000 bytes give 200,000,000 bytes of blob content. The benchmark name in main
// spells out 200 MB as text, so changing either constant means changing that name too.
constexpr int kRows = 50000;
constexpr int kBlobBytes = 4000;

// The benchmark functions receive nothing but the State, so main hands them the connections and
// the folder through these pointers, set before the benchmarks run. g_folder points at a local of
// main and is valid only inside that block.
CTAVODBOperation* g_library = nullptr;
sqlite3* g_source = nullptr;
const TempFolder* g_folder = nullptr;

void CreateDatabase(const std::string& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "cannot create the database");
    // The recursive query counts 1, 2, 3 and so on until LIMIT stops it at kRows, and each number
    // yields one random blob. A single INSERT adds all the rows, so they share one transaction.
    const std::string fill = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE big(b BLOB);"
                             "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT " +
                             std::to_string(kRows) + ") INSERT INTO big SELECT randomblob(" +
                             std::to_string(kBlobBytes) + ") FROM c";
    Check(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "cannot fill the database");
    sqlite3_close(db);
}

void RemoveCopy(const fs::path& file)
{
    // The error_code overloads do not throw, so a copy or journal that does not exist is simply
    // passed over.
    std::error_code ignored;
    fs::remove(file, ignored);
    fs::remove(fs::path(file.string() + "-journal"), ignored);
}

void BackupToBench(benchmark::State& state)
{
    const fs::path copy = g_folder->Path() / "copy-backupto.db";
    const std::wstring path = g_folder->WideFile("copy-backupto.db");
    for (auto _ : state) {
        // Declared outside the inner block so that the result outlives Counted, whose scope ends
        // before the pause and the cleanup.
        bool ok;
        {
            const Counted counted;
            ok = g_library->BackupTo(path);
        }
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("BackupTo failed");
        RemoveCopy(copy);
        state.ResumeTiming();
    }
}

void ByHandBench(benchmark::State& state)
{
    const fs::path copy = g_folder->Path() / "copy-byhand.db";
    const std::string file = copy.u8string();
    for (auto _ : state) {
        int code;
        {
            const Counted counted;
            sqlite3* destination = nullptr;
            code = sqlite3_open_v2(file.c_str(), &destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            if (code == SQLITE_OK) {
                sqlite3_backup* backup = sqlite3_backup_init(destination, "main", g_source, "main");
                if (backup == nullptr) {
                    // A failed init leaves its error in the destination connection, so the code is
                    // read before that connection is closed.
                    code = sqlite3_errcode(destination);
                } else {
                    const int step = sqlite3_backup_step(backup, -1);
                    // Finishing comes before the close because SQLite refuses to close a
                    // connection that still has an unfinished backup.
                    const int finish = sqlite3_backup_finish(backup);
                    // A step that ends with SQLITE_BUSY can still be followed by a finish
                    // returning SQLITE_OK, so finish decides only after SQLITE_DONE.
                    code = step == SQLITE_DONE ? finish : step;
                }
            }
            // Runs after a failed open as well, since SQLite usually hands back a handle even
            // then. Its result counts only if nothing failed earlier.
            const int closed = sqlite3_close(destination);
            if (code == SQLITE_OK)
                code = closed;
        }
        state.PauseTiming();
        if (code != SQLITE_OK)
            state.SkipWithError("the backup failed");
        RemoveCopy(copy);
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Initialize(argc, argv, 9, options))
        return 1;
    {
        const TempFolder folder("tavodb-bench-backup-");
        g_folder = &folder;
        const std::string file = folder.File("source.db");
        std::printf("Creating %d rows of a %d-byte blob in %s\n", kRows, kBlobBytes, file.c_str());
        CreateDatabase(file);
        g_library = new CTAVODBOperation;
        Check(g_library->ConnectDB(folder.LibraryPath("source.db"), false), "the library cannot connect");
        Check(sqlite3_open(file.c_str(), &g_source) == SQLITE_OK, "the hand-made side cannot connect");

        const std::string name = "backup 200 MB/";
        // One iteration makes each measurement a single whole copy, and real time includes the
        // waiting on files that CPU time would miss.
        Add(name + "backupto", BackupToBench)->Iterations(1)->UseRealTime();
        Add(name + "byhand", ByHandBench)->Iterations(1)->UseRealTime();
        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        CompareReporter reporter("backupto", {{"byhand", 1.1, ""}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        Publish(reporter.Table("bench_backup: BackupTo against sqlite3_backup_step(-1) by hand"), options.summaryOut);

        // Both connections are closed before the block ends and the folder object they depend on
        // is destroyed.
        sqlite3_close(g_source);
        delete g_library;
    }
    benchmark::Shutdown();
    return 0;
}
