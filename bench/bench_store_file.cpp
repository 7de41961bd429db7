// StoreFile and ExtractFile against the whole-file members, on files of
// 512 MiB (pseudo-random bytes, two of them that differ in every page):
//   store into NULL/pieces     StoreFile(path, "f", "content", 3), the cell
//                              set to NULL before each call (not timed)
//   store into NULL/whole      SaveBinaryFile(path, "UPDATE f SET content = ? WHERE id = 3"), the same
//   store over 512 MiB/pieces  StoreFile into row 1, which holds the other file
//   store over 512 MiB/whole   SaveBinaryFile into row 1, the same
//   extract 512 MiB/pieces     ExtractFile(path, "f", "content", 2) over an existing file
//   extract 512 MiB/whole      LoadBinaryFile(path, "SELECT 1, content FROM f WHERE id = 2"), the same
// Each store over a cell writes the file the cell does not hold: SQLite
// skips the pages of a value of the same size whose bytes do not change, so
// storing the same file again would measure only that comparison. The
// database has SQLite's defaults (rollback journal, synchronous FULL, a page
// cache of 2,000 KiB): each store is committed to the disk, and a store over
// a value journals the pages it replaces. The target: each within 1.2 times
// the whole-file member's time.
//
// Then the memory: one child process per side (this program again, with
// --child=SIDE), which connects, resets its peak (/proc/self/clear_refs),
// makes the one call and reports how far its peak resident size (VmHWM)
// rose over its resident size before the call. The target: StoreFile and
// ExtractFile within 32 MiB. Linux only (/proc).
#include "compare_support.h"
#include "peak_memory.h"

#include "TAVODB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>

namespace {

using namespace compare;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kFileMiB = 512;
const wchar_t kSaveSql[] = L"UPDATE f SET content = ? WHERE id = 1";
const wchar_t kSaveNullSql[] = L"UPDATE f SET content = ? WHERE id = 3";
const wchar_t kLoadSql[] = L"SELECT 1, content FROM f WHERE id = 2";

CTAVODBOperation* g_library = nullptr;
const TempFolder* g_folder = nullptr;

// Which input file row 1 does not hold: the one the next store over it writes.
int g_nextOver = 0;

void WriteInput(const std::string& file, std::uint32_t seed)
{
    std::ofstream out(file, std::ios::binary);
    std::string piece(kMiB, '\0');
    for (char& c : piece) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    for (std::size_t i = 0; i < kFileMiB; ++i) {
        piece[i] = static_cast<char>(i);
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    Check(static_cast<bool>(out), "cannot write the input file");
}

// Every call starts with no dirty page of the system's waiting to be
// written (sync, not timed): the writes of the call before would otherwise
// slow down whichever call comes next.
void Settle(benchmark::State& state)
{
    state.PauseTiming();
    sync();
    state.ResumeTiming();
}

template <typename Call>
void Timed(benchmark::State& state, Call call)
{
    for (auto _ : state) {
        Settle(state);
        if (!call())
            state.SkipWithError("the call failed");
    }
}

// A store into row 3 after its cell is set to NULL, outside the timing.
template <typename Call>
void TimedIntoNull(benchmark::State& state, Call call)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!g_library->ExecuteSQL(L"UPDATE f SET content = NULL WHERE id = 3"))
            state.SkipWithError("cannot empty the cell");
        sync();
        state.ResumeTiming();
        if (!call())
            state.SkipWithError("the call failed");
    }
}

// ---- The memory of one call, in a child ----

// Prints "before peak reset ok" for one call of |side|.
int Child(const std::string& side, const std::string& folder)
{
    const std::string base(folder.begin(), folder.end());
    const std::wstring wideFolder(folder.begin(), folder.end());
    const std::wstring in = wideFolder + L"/in-b.bin";
    const std::wstring out = wideFolder + L"/out.bin";
    CTAVODBOperation library;
    Check(library.ConnectDB(wideFolder + L"\\files.db", false), "the child cannot connect");
    const bool reset = ResetPeak();
    const std::size_t before = StatusBytes("VmRSS");
    bool ok = false;
    if (side == "store-pieces")
        ok = library.StoreFile(in.c_str(), L"f", L"content", 1);
    else if (side == "store-whole")
        ok = library.SaveBinaryFile(in.c_str(), kSaveSql);
    else if (side == "extract-pieces")
        ok = library.ExtractFile(out.c_str(), L"f", L"content", 2);
    else if (side == "extract-whole")
        ok = library.LoadBinaryFile(out.c_str(), kLoadSql);
    const std::size_t peak = StatusBytes("VmHWM");
    std::printf("%zu %zu %d %d\n", before, peak, reset ? 1 : 0, ok ? 1 : 0);
    return ok ? 0 : 1;
}

std::string MemoryTable(const TempFolder& folder)
{
    std::string table = "bench_store_file: peak resident growth of one call on a 512 MiB file (MiB), "
                        "SQLite's default page cache\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-16s %10s %10s  verdict\n", "side", "before", "growth");
    table += line;
    for (const char* side : {"store-pieces", "store-whole", "extract-pieces", "extract-whole"}) {
        const std::string command = "'" + Self() + "' --child=" + side + " --folder='" + folder.Path().u8string() + "'";
        std::FILE* pipe = popen(command.c_str(), "r");
        Check(pipe != nullptr, "cannot start a child");
        std::size_t before = 0, peak = 0;
        int reset = 0, ok = 0;
        const int fields = std::fscanf(pipe, "%zu %zu %d %d", &before, &peak, &reset, &ok);
        const int status = pclose(pipe);
        Check(fields == 4 && status == 0 && ok == 1, "a child failed");
        const double growth = static_cast<double>(peak - before) / kMiB;
        std::string verdict = std::string(side).find("pieces") == std::string::npos ? "" : growth <= 32 ? "ok" : "MISS";
        if (!reset)
            verdict += " (peak not reset: includes start-up)";
        std::snprintf(line, sizeof line, "%-16s %10.1f %10.1f  %s\n", side, static_cast<double>(before) / kMiB, growth,
                      verdict.c_str());
        table += line;
    }
    return table;
}

} // namespace

int main(int argc, char** argv)
{
    std::string child, childFolder;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--child=", 0) == 0)
            child = arg.substr(8);
        else if (arg.rfind("--folder=", 0) == 0)
            childFolder = arg.substr(9);
        else
            rest.push_back(argv[i]);
    }
    if (!child.empty())
        return Child(child, childFolder);

    Options options;
    if (!Initialize(static_cast<int>(rest.size()), rest.data(), 5, options))
        return 1;
    {
        const TempFolder folder("tavodb-bench-files-");
        g_folder = &folder;
        std::printf("Writing a %zu MiB file in %s\n", kFileMiB, folder.Path().u8string().c_str());
        WriteInput(folder.File("in-a.bin"), 2027);
        WriteInput(folder.File("in-b.bin"), 1999);
        g_library = new CTAVODBOperation;
        Check(g_library->ConnectDB(folder.LibraryPath("files.db"), true), "the library cannot connect");
        Check(g_library->ExecuteSQL(L"CREATE TABLE f(id INTEGER PRIMARY KEY, content); "
                                    L"INSERT INTO f VALUES(1, NULL), (2, NULL), (3, NULL)"),
              "cannot create the table");
        const std::wstring in[2] = {folder.WideFile("in-a.bin"), folder.WideFile("in-b.bin")};
        const std::wstring out = folder.WideFile("out.bin");
        Check(g_library->StoreFile(in[0].c_str(), L"f", L"content", 2), "cannot store the file to extract");
        Check(g_library->StoreFile(in[0].c_str(), L"f", L"content", 1), "cannot store the file to replace");
        g_nextOver = 1;

        Add("store into NULL/pieces", [&](benchmark::State& state) {
            TimedIntoNull(state, [&] { return g_library->StoreFile(in[0].c_str(), L"f", L"content", 3); });
        })->Iterations(1)->UseRealTime();
        Add("store into NULL/whole", [&](benchmark::State& state) {
            TimedIntoNull(state, [&] { return g_library->SaveBinaryFile(in[0].c_str(), kSaveNullSql); });
        })->Iterations(1)->UseRealTime();
        Add("store over 512 MiB/pieces", [&](benchmark::State& state) {
            Timed(state, [&] {
                const int file = g_nextOver;
                g_nextOver ^= 1;
                return g_library->StoreFile(in[file].c_str(), L"f", L"content", 1);
            });
        })->Iterations(1)->UseRealTime();
        Add("store over 512 MiB/whole", [&](benchmark::State& state) {
            Timed(state, [&] {
                const int file = g_nextOver;
                g_nextOver ^= 1;
                return g_library->SaveBinaryFile(in[file].c_str(), kSaveSql);
            });
        })->Iterations(1)->UseRealTime();
        Add("extract 512 MiB/pieces", [&](benchmark::State& state) {
            Timed(state, [&] { return g_library->ExtractFile(out.c_str(), L"f", L"content", 2); });
        })->Iterations(1)->UseRealTime();
        Add("extract 512 MiB/whole", [&](benchmark::State& state) {
            Timed(state, [&] { return g_library->LoadBinaryFile(out.c_str(), kLoadSql); });
        })->Iterations(1)->UseRealTime();
        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        CompareReporter reporter("pieces", {{"whole", 1.2, ""}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        delete g_library;
        g_library = nullptr;

        Publish(reporter.Table("bench_store_file: StoreFile / SaveBinaryFile and ExtractFile / LoadBinaryFile") +
                    "\n" + MemoryTable(folder),
                options.summaryOut);
    }
    benchmark::Shutdown();
    return 0;
}
