// The library side by side with the least work SQLite itself needs for the
// same result (the floor) and with SQLiteCpp, the C++ wrapper most used
// instead, on every workload of the library's reads, statements and blobs.
// The workloads and sides are described in compare_reads.cpp,
// compare_statements.cpp and compare_blobs.cpp.
//
// Every benchmark runs several times in random interleaving; the program ends
// with a table of the medians of each side and the library's ratios to the
// floor and to SQLiteCpp, each with the ratio it has to meet.
//
// Flags besides Google Benchmark's:
//   --only=reads,statements,blobs   set up and run only these families
//   --summary_out=FILE              write the final table to FILE as well
//   --keep_malloc_defaults          leave glibc's allocation thresholds alone
//
// Blocks of many MiB come from mmap by default, and glibc moves that threshold
// as blocks are freed, so the same blob read costs one page fault per page in
// one repetition and none in the next. The program keeps every block in the
// heap instead, for every side alike, so that the repetitions measure the
// copying and SQLite's work rather than the allocator's history.
#include "compare_support.h"

#include <benchmark/benchmark.h>

#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
    std::vector<char*> args;
    bool keepMallocDefaults = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep_malloc_defaults") == 0)
            keepMallocDefaults = true;
        else
            args.push_back(argv[i]);
    }
#ifdef __GLIBC__
    if (!keepMallocDefaults) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
#else
    (void)keepMallocDefaults;
#endif
    compare::Options options;
    if (!compare::Initialize(static_cast<int>(args.size()), args.data(), 9, options))
        return 1;

    {
        const compare::TempFolder folder("tavodb-bench-compare-");
        const bool reads = compare::Wanted(options, "reads");
        const bool statements = compare::Wanted(options, "statements");
        const bool blobs = compare::Wanted(options, "blobs");
        if (reads)
            compare::SetUpReads(folder);
        if (statements)
            compare::SetUpStatements(folder);
        if (blobs)
            compare::SetUpBlobs(folder);

        benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
        // Within 5% of the floor, and faster than SQLiteCpp.
        compare::CompareReporter reporter("library", {{"floor", 1.05, ""}, {"sqlitecpp", 1.0, ""}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        compare::Publish(reporter.Table("bench_compare: library against the floor and SQLiteCpp"),
                         options.summaryOut);

        if (blobs)
            compare::FinishBlobs();
        if (statements)
            compare::FinishStatements();
        if (reads)
            compare::FinishReads();
    }
    benchmark::Shutdown();
    return 0;
}
