// Blobs in and out of the database: a 64 MiB file through SaveBinaryFile and
// LoadBinaryFile, and a 16 MiB buffer through SaveBlobSQL and ReadBlobSQL
// (buffer form), each beside the same work written directly against SQLite:
//
//   file save:  fopen, measure, one fread into one array, prepare,
//               sqlite3_bind_blob(SQLITE_STATIC), step, finalize
//   file load:  prepare, step, sqlite3_column_blob, fopen, one fwrite, fclose
//   blob save:  prepare, sqlite3_bind_blob(SQLITE_STATIC), step, finalize
//   blob read:  prepare, step, sqlite3_column_blob, new[] + one memcpy
//
// The library and the direct code each have their own database file of the
// same schema and settings (no rollback journal, no syncs, a cache that holds
// a whole blob), so both do the same SQLite work; the files they read and
// write lie in the same temporary folder. Every iteration is one whole
// operation, statement preparation included, as a call of the library is.
//
// Blocks this large come from the system allocator's mmap by default, and
// glibc moves that threshold as blocks are freed, so the same read costs one
// page fault per page in one repetition and none in the next. The program
// keeps every block in the heap instead (for both sides alike), so that
// repetitions measure the copying and SQLite's work rather than the
// allocator's history; --keep_malloc_defaults leaves glibc's defaults.
//
// The program runs every benchmark several times in random interleaving and
// ends with the library / direct ratios of the fastest repetitions (and of
// the medians). Pass Google Benchmark's flags to change the runs.
#include "TAVODB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = std::size_t{64} << 20;
constexpr std::size_t kBlobSize = std::size_t{16} << 20;
// The same settings on both connections.
const char kSettings[] = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144";
const char kSchema[] = "CREATE TABLE f(id INTEGER PRIMARY KEY, content); CREATE TABLE m(id INTEGER PRIMARY KEY, b)";

const char kFileInsert[] = "INSERT OR REPLACE INTO f(id, content) VALUES(1, ?)";
const char kFileSelect[] = "SELECT id, content FROM f WHERE id = 1";
const char kBlobInsert[] = "INSERT OR REPLACE INTO m(id, b) VALUES(1, ?)";
const char kBlobSelect[] = "SELECT b FROM m WHERE id = 1";

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_blobs: %s\n", what);
        std::exit(1);
    }
}

std::wstring Widen(const char* text)
{
    return std::wstring(text, text + std::strlen(text));
}

std::wstring WidePath(const fs::path& path)
{
    const std::string text = path.u8string();  // the temporary folder: ASCII here
    return std::wstring(text.begin(), text.end());
}

std::vector<unsigned char> RandomBytes(std::size_t size)
{
    std::vector<unsigned char> out(size);
    std::uint32_t state = 0x9E3779B9u;
    for (unsigned char& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<unsigned char>(state);
    }
    return out;
}

void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(path.u8string().c_str(), "wb");
    Check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fclose(file) == 0,
          "cannot write a file");
}

std::vector<unsigned char> ReadFile(const fs::path& path)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(fs::file_size(path)));
    std::FILE* file = std::fopen(path.u8string().c_str(), "rb");
    Check(file != nullptr && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fclose(file) == 0,
          "cannot read a file");
    return bytes;
}

struct Setup
{
    fs::path folder;
    fs::path source;  // the 64 MiB file that both sides store
    fs::path libraryOut;
    fs::path directOut;
    std::wstring librarySource;
    std::wstring libraryTarget;
    std::vector<unsigned char> blob;  // the 16 MiB buffer that both sides store
    CTAVODBOperation* library = nullptr;
    sqlite3* direct = nullptr;
};

Setup g;

// ---- The library ----

void LibraryFileSave(benchmark::State& state)
{
    const std::wstring sql = Widen(kFileInsert);
    for (auto _ : state) {
        if (!g.library->SaveBinaryFile(g.librarySource.c_str(), sql.c_str()))
            state.SkipWithError("SaveBinaryFile failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}

void LibraryFileLoad(benchmark::State& state)
{
    const std::wstring sql = Widen(kFileSelect);
    for (auto _ : state) {
        if (!g.library->LoadBinaryFile(g.libraryTarget.c_str(), sql.c_str()))
            state.SkipWithError("LoadBinaryFile failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}

void LibraryBlobSave(benchmark::State& state)
{
    const std::wstring sql = Widen(kBlobInsert);
    for (auto _ : state) {
        if (!g.library->SaveBlobSQL(sql, g.blob.data(), static_cast<unsigned int>(g.blob.size())))
            state.SkipWithError("SaveBlobSQL failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlobSize));
}

void LibraryBlobRead(benchmark::State& state)
{
    const std::wstring sql = Widen(kBlobSelect);
    for (auto _ : state) {
        unsigned char* data = nullptr;
        unsigned int size = 0;
        if (!g.library->ReadBlobSQL(sql, data, size) || size != kBlobSize)
            state.SkipWithError("ReadBlobSQL failed");
        benchmark::DoNotOptimize(data);
        delete[] data;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlobSize));
}

// ---- Directly against SQLite ----

bool DirectFileSave(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<unsigned char[]> content(new unsigned char[static_cast<std::size_t>(size)]);
    const std::size_t read = std::fread(content.get(), 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
    if (read != static_cast<std::size_t>(size))
        return false;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(g.direct, kFileInsert, -1, &statement, nullptr);
    sqlite3_bind_blob(statement, 1, content.get(), static_cast<int>(size), SQLITE_STATIC);
    const int step = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return step == SQLITE_DONE;
}

bool DirectFileLoad(const char* path)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(g.direct, kFileSelect, -1, &statement, nullptr);
    const void* bytes = nullptr;
    std::size_t count = 0;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        bytes = sqlite3_column_blob(statement, 1);
        count = static_cast<std::size_t>(sqlite3_column_bytes(statement, 1));
    }
    std::FILE* file = std::fopen(path, "wb");
    bool ok = file != nullptr && std::fwrite(bytes, 1, count, file) == count;
    if (file != nullptr)
        ok = std::fclose(file) == 0 && ok;
    sqlite3_finalize(statement);
    return ok;
}

bool DirectBlobSave(const unsigned char* data, std::size_t size)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(g.direct, kBlobInsert, -1, &statement, nullptr);
    sqlite3_bind_blob(statement, 1, data, static_cast<int>(size), SQLITE_STATIC);
    const int step = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return step == SQLITE_DONE;
}

bool DirectBlobRead(unsigned char*& data, std::size_t& size)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(g.direct, kBlobSelect, -1, &statement, nullptr);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const void* bytes = sqlite3_column_blob(statement, 0);
        size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
        delete[] data;
        data = new unsigned char[size];
        std::memcpy(data, bytes, size);
    }
    sqlite3_finalize(statement);
    return step == SQLITE_DONE;
}

void DirectFileSaveBench(benchmark::State& state)
{
    const std::string path = g.source.u8string();
    for (auto _ : state) {
        if (!DirectFileSave(path.c_str()))
            state.SkipWithError("the direct file save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}

void DirectFileLoadBench(benchmark::State& state)
{
    const std::string path = g.directOut.u8string();
    for (auto _ : state) {
        if (!DirectFileLoad(path.c_str()))
            state.SkipWithError("the direct file load failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}

void DirectBlobSaveBench(benchmark::State& state)
{
    for (auto _ : state) {
        if (!DirectBlobSave(g.blob.data(), g.blob.size()))
            state.SkipWithError("the direct blob save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlobSize));
}

void DirectBlobReadBench(benchmark::State& state)
{
    for (auto _ : state) {
        unsigned char* data = nullptr;
        std::size_t size = 0;
        if (!DirectBlobRead(data, size) || size != kBlobSize)
            state.SkipWithError("the direct blob read failed");
        benchmark::DoNotOptimize(data);
        delete[] data;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlobSize));
}

// Both sides store and give back the same bytes, or the comparison means nothing.
void CheckSameResults()
{
    const std::vector<unsigned char> source = ReadFile(g.source);

    Check(g.library->SaveBinaryFile(g.librarySource.c_str(), Widen(kFileInsert).c_str()), "SaveBinaryFile failed");
    Check(g.library->LoadBinaryFile(g.libraryTarget.c_str(), Widen(kFileSelect).c_str()), "LoadBinaryFile failed");
    Check(ReadFile(g.libraryOut) == source, "the library's file copy differs from the source");
    Check(DirectFileSave(g.source.u8string().c_str()), "the direct file save failed");
    Check(DirectFileLoad(g.directOut.u8string().c_str()), "the direct file load failed");
    Check(ReadFile(g.directOut) == source, "the direct file copy differs from the source");

    const auto size = static_cast<unsigned int>(g.blob.size());
    Check(g.library->SaveBlobSQL(Widen(kBlobInsert), g.blob.data(), size), "SaveBlobSQL failed");
    unsigned char* data = nullptr;
    unsigned int count = 0;
    Check(g.library->ReadBlobSQL(Widen(kBlobSelect), data, count), "ReadBlobSQL failed");
    Check(count == size && std::memcmp(data, g.blob.data(), size) == 0, "the library's blob differs");
    delete[] data;
    Check(DirectBlobSave(g.blob.data(), g.blob.size()), "the direct blob save failed");
    unsigned char* direct = nullptr;
    std::size_t directSize = 0;
    Check(DirectBlobRead(direct, directSize), "the direct blob read failed");
    Check(directSize == g.blob.size() && std::memcmp(direct, g.blob.data(), directSize) == 0,
          "the direct blob differs");
    delete[] direct;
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

    void PrintRatio(const std::string& library, const std::string& direct) const
    {
        const auto a = m_times.find(library);
        const auto b = m_times.find(direct);
        if (a == m_times.end() || b == m_times.end())
            return;
        std::printf("%-16s / %-20s = %.3f   (medians: %.3f)\n", library.c_str(), direct.c_str(),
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
    bool keepMallocDefaults = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep_malloc_defaults") == 0)
            keepMallocDefaults = true;
        else
            args.push_back(argv[i]);
    }
#ifdef __GLIBC__
    if (!keepMallocDefaults) {
        mallopt(M_MMAP_MAX, 0);                  // every block from the heap
        mallopt(M_TRIM_THRESHOLD, 1 << 30);      // and freed blocks kept there
    }
#else
    (void)keepMallocDefaults;
#endif
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    g.folder = fs::temp_directory_path() /
               ("tavodb-bench-blobs-" + std::to_string(fs::file_time_type::clock::now().time_since_epoch().count()));
    fs::create_directories(g.folder);
    g.source = g.folder / "source.bin";
    g.libraryOut = g.folder / "library-out.bin";
    g.directOut = g.folder / "direct-out.bin";
    g.librarySource = WidePath(g.source);
    g.libraryTarget = WidePath(g.libraryOut);
    std::printf("Writing a %zu MiB file and a %zu MiB buffer in %s\n", kFileSize >> 20, kBlobSize >> 20,
                g.folder.u8string().c_str());
    WriteFile(g.source, RandomBytes(kFileSize));
    g.blob = RandomBytes(kBlobSize);
    std::reverse(g.blob.begin(), g.blob.end());  // not the file's bytes

    {
        CTAVODBOperation library;
        g.library = &library;
        Check(library.ConnectDB(WidePath(g.folder) + L"\\library.db", true), "the library cannot connect");
        Check(library.ExecuteSQL(Widen(kSettings)) && library.ExecuteSQL(Widen(kSchema)),
              "the library cannot set up its database");
        Check(sqlite3_open((g.folder / "direct.db").u8string().c_str(), &g.direct) == SQLITE_OK,
              "the direct connection cannot open");
        Check(sqlite3_exec(g.direct, kSettings, nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(g.direct, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK,
              "the direct connection cannot set up its database");
        CheckSameResults();

        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("SaveBinaryFile", &LibraryFileSave)->UseRealTime();
        benchmark::RegisterBenchmark("direct/file save", &DirectFileSaveBench)->UseRealTime();
        benchmark::RegisterBenchmark("LoadBinaryFile", &LibraryFileLoad)->UseRealTime();
        benchmark::RegisterBenchmark("direct/file load", &DirectFileLoadBench)->UseRealTime();
        benchmark::RegisterBenchmark("SaveBlobSQL", &LibraryBlobSave)->UseRealTime();
        benchmark::RegisterBenchmark("direct/blob save", &DirectBlobSaveBench)->UseRealTime();
        benchmark::RegisterBenchmark("ReadBlobSQL", &LibraryBlobRead)->UseRealTime();
        benchmark::RegisterBenchmark("direct/blob read", &DirectBlobReadBench)->UseRealTime();

        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\nlibrary / direct, fastest repetitions (64 MiB file, 16 MiB buffer):\n");
        reporter.PrintRatio("SaveBinaryFile", "direct/file save");
        reporter.PrintRatio("LoadBinaryFile", "direct/file load");
        reporter.PrintRatio("SaveBlobSQL", "direct/blob save");
        reporter.PrintRatio("ReadBlobSQL", "direct/blob read");

        sqlite3_close(g.direct);
        g.library = nullptr;
    }
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(g.folder, ignored);
    return 0;
}
