// Shared by the comparison programs (bench_compare, bench_conversion,
// bench_memory): the floor's codec, the SQLiteCpp user's converter, a
// temporary folder, and the reporter that turns repetitions into a table of
// ratios.
//
// Every benchmark is named "<workload>/<side>". The reporter keeps the time
// per iteration of every repetition, groups the sides of each workload, and
// prints the median of each side and the subject's ratio to every other side.
#ifndef TAVODB_BENCH_COMPARE_SUPPORT_H
#define TAVODB_BENCH_COMPARE_SUPPORT_H

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

// std::wstring_convert is deprecated since C++17, and still what most users
// of SQLiteCpp write to get wide text out of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <codecvt>
#include <locale>
#pragma GCC diagnostic pop

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define COMPARE_COUNT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#define COMPARE_COUNT_DUMP(text) CALLGRIND_DUMP_STATS_AT(text)
#define COMPARE_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define COMPARE_COUNT_TOGGLE() ((void)0)
#define COMPARE_COUNT_DUMP(text) ((void)(text))
#define COMPARE_UNDER_VALGRIND() false
#endif

namespace compare {

namespace fs = std::filesystem;

// ---- Instruction counts ----
//
// Timings on a shared machine wander; instruction counts do not. Under
// `valgrind --tool=callgrind --collect-atstart=no`, only the measured part of
// each iteration (a Counted scope) is collected, and every benchmark run ends
// with a dump named "BENCH <name> <iterations>" (see scripts/bench.sh
// --callgrind). Outside valgrind these cost a few instructions.

// Under valgrind the programs skip their comparisons of the sides' results,
// which would take most of the run there; the timing runs make them.
inline bool UnderValgrind()
{
    return COMPARE_UNDER_VALGRIND();
}

class Counted
{
public:
    Counted() { COMPARE_COUNT_TOGGLE(); }
    ~Counted() { COMPARE_COUNT_TOGGLE(); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

// Registers |run| as the benchmark |name|, followed by its dump.
template <class Run>
benchmark::internal::Benchmark* Add(const std::string& name, Run run)
{
    return benchmark::RegisterBenchmark(name.c_str(), [name, run](benchmark::State& state) {
        run(state);
        const std::string label = "BENCH " + name + " " + std::to_string(state.iterations());
        COMPARE_COUNT_DUMP(label.c_str());
    });
}

inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
        std::exit(1);
    }
}

// A fresh folder under the system's temporary folder, removed with its files.
class TempFolder
{
public:
    explicit TempFolder(const char* prefix)
    {
        std::random_device random;
        char name[32];
        std::snprintf(name, sizeof name, "%08x%08x", random(), random());
        m_path = fs::temp_directory_path() / (std::string(prefix) + name);
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& Path() const { return m_path; }
    std::string File(const char* name) const { return (m_path / name).u8string(); }
    // The library's form of a path in this folder: the folder, a backslash, the name.
    std::wstring LibraryPath(const char* name) const
    {
        const std::string folder = m_path.u8string();  // ASCII: the system's temporary folder
        std::wstring out(folder.begin(), folder.end());
        out += L'\\';
        out.append(name, name + std::strlen(name));
        return out;
    }
    std::wstring WideFile(const char* name) const
    {
        const std::string file = File(name);
        return std::wstring(file.begin(), file.end());
    }

private:
    fs::path m_path;
};

inline std::wstring Widen(const char* ascii)
{
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

// ---- The floor's codec: well-formed text from SQLite and from the host ----

// Wide characters that the UTF-8 text at |p| decodes to, without a terminator.
inline std::size_t FloorWideLength(const unsigned char* p)
{
    std::size_t length = 0;
    for (; *p != 0; ++p)
        length += (*p & 0xC0) != 0x80;  // one per lead byte
    return length;
}

// Writes the decoded characters of |p| from |out| on; no terminator.
inline void FloorDecode(const unsigned char* p, wchar_t* out)
{
    while (*p != 0) {
        unsigned c = *p++;
        if (c >= 0x80) {
            if (c < 0xE0) {
                c = ((c & 0x1Fu) << 6) | (p[0] & 0x3Fu);
                p += 1;
            } else if (c < 0xF0) {
                c = ((c & 0x0Fu) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
                p += 2;
            } else {
                c = ((c & 0x07u) << 18) | ((p[0] & 0x3Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                p += 3;
            }
        }
        *out++ = static_cast<wchar_t>(c);
    }
}

// A cell as the host receives it: a new[] array of the decoded text and its
// terminator; a lone terminator for SQL NULL.
inline wchar_t* FloorCell(const unsigned char* value)
{
    if (value == nullptr)
        return new wchar_t[1]{L'\0'};
    const std::size_t length = FloorWideLength(value);
    wchar_t* cell = new wchar_t[length + 1];
    FloorDecode(value, cell);
    cell[length] = L'\0';
    return cell;
}

inline std::wstring FloorKey(const unsigned char* value)
{
    std::wstring key;
    if (value != nullptr) {
        key.resize(FloorWideLength(value));
        FloorDecode(value, key.data());
    }
    return key;
}

// The UTF-8 form of |text| in |buffer| (grown to the worst case, never
// shrunk), in one pass; what a statement needs before SQLite can read it.
inline const char* FloorUtf8(const std::wstring& text, std::vector<char>& buffer)
{
    const std::size_t worst = text.size() * 4 + 1;
    if (buffer.size() < worst)
        buffer.resize(worst);
    char* out = buffer.data();
    for (const wchar_t ch : text) {
        const auto c = static_cast<unsigned>(ch);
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
    *out = '\0';
    return buffer.data();
}

inline std::string FloorUtf8String(const std::wstring& text)
{
    std::vector<char> buffer;
    return FloorUtf8(text, buffer);
}

// ---- What SQLiteCpp's users write ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The converter between std::string (UTF-8) and std::wstring.
class UserConverter
{
public:
    std::wstring ToWide(const std::string& text) { return m_convert.from_bytes(text); }
    std::string ToUtf8(const std::wstring& text) { return m_convert.to_bytes(text); }

private:
    std::wstring_convert<std::codecvt_utf8<wchar_t>> m_convert;
};
#pragma GCC diagnostic pop

using WideRow = std::vector<std::wstring>;

// ---- The rows that the reads read ----
//
// Values of the four kinds of column: integers of several widths in no
// order, reals, 16-character ASCII texts and 8-character CJK texts.
class ValueMaker
{
public:
    long long Integer()
    {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<long long>(m_state >> 8) - 4000000;
    }
    static double Real(int row, int column) { return row * 0.37 + column * 0.011 + 0.001; }
    static std::string Ascii(int row, int column)
    {
        char text[32];
        std::snprintf(text, sizeof text, "item-%011d", row * 41 + column);
        return text;
    }
    static std::string Cjk(int row, int column)
    {
        std::string out;
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned c = 0x4E00 + (static_cast<unsigned>(row) * 7 + static_cast<unsigned>(column) * 3 + k * 131) % 0x5000;
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    }
    // A 16-character ASCII key; keys of distinct numbers sort as the numbers do.
    static std::string Key(int number)
    {
        char text[32];
        std::snprintf(text, sizeof text, "key-%012d", number);
        return text;
    }

private:
    unsigned m_state = 12345;
};

// A database file holding the table narrow(c0 INTEGER, c1 REAL, c2 TEXT,
// c3 TEXT) of |rows| rows made by ValueMaker, for the reads of four columns.
inline void CreateNarrowDatabase(const std::string& file, int rows)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "cannot create the database");
    Check(sqlite3_exec(db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                       "CREATE TABLE narrow(c0 INTEGER, c1 REAL, c2 TEXT, c3 TEXT)",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "cannot create the table");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO narrow VALUES(?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK,
          "cannot prepare the insert");
    ValueMaker values;
    for (int n = 0; n < rows; ++n) {
        sqlite3_bind_int64(insert, 1, values.Integer());
        sqlite3_bind_double(insert, 2, ValueMaker::Real(n, 1));
        sqlite3_bind_text(insert, 3, ValueMaker::Ascii(n, 2).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, ValueMaker::Cjk(n, 3).c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(insert) == SQLITE_DONE, "cannot insert a row");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "cannot commit");
    sqlite3_close(db);
}

// ---- Releasing what a side handed out ----

using Row = std::vector<wchar_t*>;

inline void ReleaseRow(Row& row)
{
    for (wchar_t* cell : row)
        delete[] cell;
}

inline void Release(std::vector<Row>& rows)
{
    for (Row& row : rows)
        ReleaseRow(row);
    rows.clear();
}

inline void Release(std::list<Row>& rows)
{
    for (Row& row : rows)
        ReleaseRow(row);
    rows.clear();
}

inline void Release(std::multimap<std::wstring, Row>& rows)
{
    for (auto& entry : rows)
        ReleaseRow(entry.second);
    rows.clear();
}

// ---- Running and reporting ----

// Runs the registered benchmarks with the comparison's defaults (random
// interleaving, |repetitions| repetitions) unless the command line says
// otherwise. Flags of the program's own (--summary_out=FILE) are taken out of
// |argv| first; returns false after a flag Google Benchmark does not know.
struct Options
{
    std::string summaryOut;  // where the final table is written as well, if set
    std::vector<std::string> only;  // --only=a,b: the families to set up and run
};

inline bool Initialize(int argc, char** argv, int repetitions, Options& options)
{
    static std::vector<std::string> storage;
    storage = {argv[0], "--benchmark_enable_random_interleaving=true",
               "--benchmark_repetitions=" + std::to_string(repetitions)};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--summary_out=", 0) == 0) {
            options.summaryOut = arg.substr(14);
        } else if (arg.rfind("--only=", 0) == 0) {
            std::string list = arg.substr(7);
            std::size_t start = 0;
            while (start <= list.size()) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                options.only.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else {
            storage.push_back(arg);
        }
    }
    static std::vector<char*> args;
    args.clear();
    for (std::string& s : storage)
        args.push_back(s.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

inline bool Wanted(const Options& options, const char* family)
{
    return options.only.empty() || std::find(options.only.begin(), options.only.end(), family) != options.only.end();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How the subject compares with one other side, and what passes.
struct Target
{
    std::string side;        // the other side
    double limit;            // the subject's time / the other's time must not exceed it; 0: none
    std::string appliesTo;   // only workloads whose name holds this; empty: all

    bool AppliesTo(const std::string& workload) const
    {
        return limit > 0 && workload.find(appliesTo) != std::string::npos;
    }
};

class CompareReporter : public benchmark::ConsoleReporter
{
public:
    // |subject| is the side that every ratio is about; |targets| the sides it
    // is compared with, in the table's order, with the ratio each must meet.
    // Times are printed in |unit|, |perSecond| of them to the second.
    CompareReporter(std::string subject, std::vector<Target> targets, const char* unit = "ms", double perSecond = 1e3)
        : m_subject(std::move(subject)), m_targets(std::move(targets)), m_unit(unit), m_perSecond(perSecond)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const std::string& name = run.run_name.function_name;
            const std::size_t slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            const std::string workload = name.substr(0, slash);
            // Workloads in the order of registration, whatever the order of the runs.
            auto first = m_first.emplace(workload, run.family_index).first;
            first->second = std::min(first->second, run.family_index);
            // Seconds per iteration: real time or the thread's CPU time,
            // whichever the benchmark measures by.
            const bool realTime = run.run_name.time_type.rfind("real_time", 0) == 0;
            const double seconds = (realTime ? run.real_accumulated_time : run.cpu_accumulated_time) /
                                   static_cast<double>(run.iterations);
            m_times[workload][name.substr(slash + 1)].push_back(seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The table: per workload the median time of each side and the ratios.
    std::string Table(const char* title) const
    {
        std::string out;
        char line[512];
        std::snprintf(line, sizeof line, "%s (medians of the repetitions; ratio = %s time / other time)\n", title,
                      m_subject.c_str());
        out += line;
        std::snprintf(line, sizeof line, "%-40s %11s", "workload", (m_subject + " " + m_unit).c_str());
        out += line;
        for (const Target& t : m_targets) {
            std::snprintf(line, sizeof line, " %11s", (t.side + " " + m_unit).c_str());
            out += line;
        }
        for (const Target& t : m_targets) {
            std::snprintf(line, sizeof line, " %14s", ("/" + t.side).c_str());
            out += line;
        }
        out += "  verdict\n";
        std::vector<std::pair<std::int64_t, std::string>> order;
        for (const auto& entry : m_first)
            order.emplace_back(entry.second, entry.first);
        std::sort(order.begin(), order.end());
        for (const auto& [index, workload] : order) {
            (void)index;
            const auto& sides = m_times.at(workload);
            const auto subject = sides.find(m_subject);
            if (subject == sides.end())
                continue;
            const double mine = Median(subject->second);
            std::snprintf(line, sizeof line, "%-40s %11.3f", workload.c_str(), mine * m_perSecond);
            out += line;
            for (const Target& t : m_targets) {
                const auto other = sides.find(t.side);
                if (other != sides.end())
                    std::snprintf(line, sizeof line, " %11.3f", Median(other->second) * m_perSecond);
                else
                    std::snprintf(line, sizeof line, " %11s", "-");
                out += line;
            }
            std::string verdict = "ok";
            for (const Target& t : m_targets) {
                const auto other = sides.find(t.side);
                if (other == sides.end()) {
                    std::snprintf(line, sizeof line, " %14s", "-");
                } else {
                    const double ratio = mine / Median(other->second);
                    if (t.AppliesTo(workload)) {
                        std::snprintf(line, sizeof line, " %7.3f (%4.2f)", ratio, t.limit);
                        if (ratio > t.limit)
                            verdict = "MISS";
                    } else {
                        std::snprintf(line, sizeof line, " %7.3f       ", ratio);
                    }
                }
                out += line;
            }
            out += "  " + verdict + "\n";
        }
        return out;
    }

private:
    std::string m_subject;
    std::vector<Target> m_targets;
    std::string m_unit;
    double m_perSecond;
    std::map<std::string, std::int64_t> m_first;  // the lowest family index of each workload
    std::map<std::string, std::map<std::string, std::vector<double>>> m_times;
};

// Prints |table| and, when asked to, writes it to |path| too.
inline void Publish(const std::string& table, const std::string& path)
{
    std::printf("\n%s", table.c_str());
    if (path.empty())
        return;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return;
    }
    std::fputs(table.c_str(), file);
    std::fclose(file);
}

// ---- The families of bench_compare ----
//
// Each sets up its databases and files in |folder|, checks that its sides
// give the same results, and registers its benchmarks; Finish closes what it
// opened before the folder goes.

void SetUpReads(const TempFolder& folder);
void FinishReads();
void SetUpStatements(const TempFolder& folder);
void FinishStatements();
void SetUpBlobs(const TempFolder& folder);
void FinishBlobs();

} // namespace compare

#endif // TAVODB_BENCH_COMPARE_SUPPORT_H
