// The frame of the fuzz targets that drive a database object: one scratch
// folder and one database file per process, a guard on SQLite's work, release
// of every cell and byte array the library hands out, and the check that a
// raised exception is one the failure policy raises.
#ifndef TAVODB_FUZZ_FUZZDATABASE_H
#define TAVODB_FUZZ_FUZZDATABASE_H

#include "FuzzSupport.h"

#include "TAVODB.h"

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace tavofuzz {

namespace fs = std::filesystem;

// ---- A bound on SQLite's work --------------------------------------------
//
// Every connection the process opens gets a progress handler that interrupts
// a statement once the current input has used its budget of virtual-machine
// steps (the statement then fails with code 9, which is neither logged as
// fatal nor raised), and a small length limit for strings and blobs (longer
// ones fail with code 18). Together they bound the time and memory one input
// can take, whatever its SQL: recursive queries, cross joins, huge blobs.
// The hook is SQLite's automatic extension, which reaches the library's
// connections without touching the library.

constexpr int kStepsPerTick = 64;
constexpr std::uint64_t kTicksPerInput = 2000;  // about 128,000 steps
constexpr int kLengthLimit = 1000;
constexpr int kColumnLimit = 100;

inline std::uint64_t& TicksUsed()
{
    static std::uint64_t ticks = 0;
    return ticks;
}

inline int OnProgress(void*)
{
    return ++TicksUsed() > kTicksPerInput ? 1 : 0;
}

inline int OnConnectionOpened(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    sqlite3_progress_handler(db, kStepsPerTick, &OnProgress, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLengthLimit);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, kColumnLimit);
    return SQLITE_OK;
}

// Installs the guard once and gives the input that starts now a fresh budget.
inline void StartInputBudget()
{
    static const bool installed = [] {
        using Entry = void (*)(void);
        return sqlite3_auto_extension(reinterpret_cast<Entry>(&OnConnectionOpened)) == SQLITE_OK;
    }();
    Check(installed, "the SQLite guard could not be installed");
    TicksUsed() = 0;
}

// Inputs holding one of these words (in any case) are skipped: they reach
// files outside the scratch folder (ATTACH, VACUUM INTO), change settings of
// the whole process that would leak into later inputs (heap limits, SQLite's
// temporary folder), or hand SQLite raw pointers (fts3_tokenizer).
inline bool HoldsRefusedWord(const std::uint8_t* data, std::size_t size)
{
    static const char* const kRefused[] = {
        "attach", "vacuum", "heap_limit", "temp_store_directory", "data_store_directory",
        "fts3_tokenizer", "load_extension",
    };
    for (const char* word : kRefused) {
        if (ContainsWordIgnoringCase(data, size, word))
            return true;
    }
    return false;
}

// ---- The scratch folder and the database object ---------------------------

// A fresh folder for this process, removed with its content at exit.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("tavodb-fuzz-" + std::to_string(random()) + std::to_string(attempt));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                m_path = candidate;
                return;
            }
        }
        Fail("no scratch folder could be made");
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

inline const ScratchFolder& Scratch()
{
    static const ScratchFolder folder;
    return folder;
}

// The database file of every input, and its path as ConnectDB takes it
// (folder, backslash, name).
inline fs::path DatabaseFile()
{
    return Scratch().path() / "fuzz.db";
}

inline std::wstring DatabasePath()
{
    return Scratch().path().wstring() + L"\\fuzz.db";
}

// Removes the database file and whatever SQLite kept beside it.
inline void RemoveDatabaseFiles()
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(fs::path(DatabaseFile().string() + suffix), ignored);
    }
}

// The process's database object. Each construction empties the error log, so
// the object is made anew every so many inputs: the log of a long run then
// stays small, while most inputs reuse the object as a host would.
inline CTAVODBOperation& DatabaseObject()
{
    constexpr unsigned kInputsPerObject = 1000;
    static unsigned inputs = 0;
    static std::unique_ptr<CTAVODBOperation> object;
    Scratch();  // made first, so removed after the object is gone
    if (inputs++ % kInputsPerObject == 0)
        object = std::make_unique<CTAVODBOperation>();
    return *object;
}

// ---- What the library hands out --------------------------------------------

// Checks a cell and releases it: never null, and only scalar values up to its
// terminator, as decoding always gives.
inline void ReleaseCell(wchar_t* cell)
{
    Check(cell != nullptr, "a result cell is null");
    for (const wchar_t* p = cell; *p != L'\0'; ++p) {
        if (sizeof(wchar_t) == 4)
            Check(IsScalarValue(static_cast<char32_t>(*p)), "a result cell holds no valid text");
    }
    delete[] cell;
}

inline void ReleaseRow(std::vector<wchar_t*>& row)
{
    for (wchar_t* cell : row)
        ReleaseCell(cell);
    row.clear();
}

inline void ReleaseAll(std::vector<std::vector<wchar_t*>>& rows)
{
    for (auto& row : rows)
        ReleaseRow(row);
    rows.clear();
}

inline void ReleaseAll(std::list<std::vector<wchar_t*>>& rows)
{
    for (auto& row : rows)
        ReleaseRow(row);
    rows.clear();
}

inline void ReleaseAll(std::multimap<std::wstring, std::vector<wchar_t*>>& rows)
{
    for (auto& entry : rows)
        ReleaseRow(entry.second);
    rows.clear();
}

inline void ReleaseAll(std::list<TAVO::_SResultRowWithBlob>& rows)
{
    for (auto& record : rows) {
        Check(record.pBlob != nullptr, "a blob record without its byte array");
        delete[] record.pBlob;
        ReleaseRow(record.vRow);
    }
    rows.clear();
}

inline void ReleaseContainers(CTAVODBOperation& db)
{
    ReleaseAll(db.GetTableValues());
    ReleaseAll(db.GetListTableValues());
    ReleaseAll(db.GetMapTableValues());
}

// ---- Raised exceptions -----------------------------------------------------

// Runs |call|; an exception other than CTAVODBException with a code that the
// failure policy raises (7, 10, 11, 13, 18; and 0, a failed open, where
// |openFailureAllowed|) stops the process.
template <class Call>
void RunAllowingPolicyExceptions(Call call, bool openFailureAllowed = false)
{
    try {
        call();
    } catch (CTAVODBException& e) {
        const int code = e.GetID();
        switch (code) {
        case TAVODB_NOMEM:
        case TAVODB_IOERR:
        case TAVODB_CORRUPT:
        case TAVODB_FULL:
        case TAVODB_TOOBIG:
            return;
        case TAVODB_OK:
            if (openFailureAllowed)
                return;
            break;
        default:
            break;
        }
        std::fprintf(stderr, "CTAVODBException with code %d: %s\n", code, EncodeUtf8(e.GetMsg()).c_str());
        Fail("an exception that the failure policy never raises");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "std::exception: %s\n", e.what());
        Fail("a standard exception escaped the library");
    } catch (...) {
        Fail("an unknown exception escaped the library");
    }
}

} // namespace tavofuzz

#endif // TAVODB_FUZZ_FUZZDATABASE_H
