// Blobs: a 16 MiB buffer through SaveBlobSQL and both forms of ReadBlobSQL,
// and a 256 MiB file through SaveBinaryFile and LoadBinaryFile.
//
// Sides:
//   library    the member;
//   floor      prepare, sqlite3_bind_blob(SQLITE_STATIC), step, finalize to
//              store; prepare, step, sqlite3_column_blob, new[] + one memcpy
//              to read; fopen, one fread into one array to take a file in,
//              one fwrite from SQLite's value to give it out;
//   sqlitecpp  SQLite::Statement with bindNoCopy (its way of binding without
//              a copy) and exec to store; executeStep and getColumn().getBlob()
//              into a std::vector to read; std::ifstream / std::ofstream for
//              the files.
//
// Each side has its own database file of the same schema and settings (no
// rollback journal, no syncs, a cache that holds a whole blob), so every side
// does the same SQLite work; the files they read and write lie in the same
// temporary folder. Every iteration is one whole operation, statement
// preparation included, as a call of the library is. Times are wall-clock.
#include "compare_support.h"

#include "TAVODB.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <memory>

namespace compare {
namespace {

// Stores and reads back the same bytes through three implementations and times each one.
// SetUpBlobs fills the global g with paths, the buffer and one open connection per side, has
// CheckSame prove that all sides give back identical bytes, and only then calls Register, which
// hands one lambda per operation and side to AddBlob. Those lambdas run later and reach everything
// through g, so FinishBlobs, which closes the connections, must wait until the benchmarks have
// run. CheckSame also leaves row 1 in both tables of each database, which the read benchmarks
// depend on.
constexpr std::size_t kBlobSize = std::size_t{16} << 20;
constexpr std::size_t kFileSize = std::size_t{256} << 20;

// A negative cache_size counts KiB: 600,000 KiB is 614,400,000 bytes, more than twice the
// 268,435,456 bytes of the stored file. These settings are made per connection, so each side has
// to run them on its own.
const char kSettings[] = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-600000";
// The columns content and b have no declared type, so SQLite stores what is bound to them without
// converting it.
const char kSchema[] = "CREATE TABLE f(id INTEGER PRIMARY KEY, content); CREATE TABLE m(id INTEGER PRIMARY KEY, b)";
// The fixed id with OR REPLACE makes each save overwrite row 1, so repeated iterations keep the
// table at one row.
const char kFileInsert[] = "INSERT OR REPLACE INTO f(id, content) VALUES(1, ?)";
// The content is column 1 here, behind the id, while the two blob queries below put the blob in
// column 0. The readers use these indexes as constants, so a change of column order must be made
// in both places.
const char kFileSelect[] = "SELECT id, content FROM f WHERE id = 1";
const char kBlobInsert[] = "INSERT OR REPLACE INTO m(id, b) VALUES(1, ?)";
const char kBlobSelect[] = "SELECT b FROM m WHERE id = 1";
const char kBlobListSelect[] = "SELECT b, id FROM m WHERE id = 1";

// The three raw pointers are owning: SetUpBlobs creates the objects and FinishBlobs destroys them.
struct Setup
{
    std::string source;  // the file that every side stores
    std::wstring wideSource;
    std::string floorOut;
    std::string cppOut;
    std::wstring libraryOut;
    // Saves bind this memory without copying it, so it must not be resized or changed while a save
    // runs.
    std::vector<unsigned char> blob;  // the buffer that every side stores
    CTAVODBOperation* library = nullptr;
    sqlite3* floor = nullptr;
    SQLite::Database* cpp = nullptr;
};

Setup g;

// Steps a 32-bit xorshift generator once per byte and keeps the low byte, so a given seed always
// yields the same content. Seed 1 becomes 0x2001, stays so after the right shift, then becomes
// 0x42021, giving the byte 0x21. The seed must not be 0, because every later state would be 0 too.
std::vector<unsigned char> RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::vector<unsigned char> out(size);
    std::uint32_t state = seed;
    for (unsigned char& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<unsigned char>(state);
    }
    return out;
}

void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The result of fclose counts as well, because buffered bytes may reach the file only then and
    // a full disk can show up that late.
    Check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fclose(file) == 0,
          "cannot write a file");
}

// Compares the file with g.source in steps of 1 MiB, so neither is held in memory whole. A length
// difference shows up as unequal gcount values.
bool SameAsSource(const std::string& path)
{
    std::ifstream a(g.source, std::ios::binary);
    std::ifstream b(path, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    std::size_t total = 0;
    for (;;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin()))
            return false;
        total += static_cast<std::size_t>(a.gcount());
        // A read at the end delivers 0 bytes: for equal files of 256 MiB that is the 257th round.
        // Checking the total keeps two files that could not be opened, which also deliver 0 bytes,
        // from passing as equal.
        if (a.gcount() == 0)
            return total == kFileSize;
    }
}

using StatementPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Returns an empty pointer when the SQL does not compile. The save functions test for that; the
// read functions go straight to sqlite3_step, which answers SQLITE_MISUSE for a null statement, so
// they report failure.
StatementPtr FloorPrepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(g.floor, sql, -1, &statement, nullptr);
    return StatementPtr(statement, &sqlite3_finalize);
}

// ---- The floor ----

bool FloorSave(const unsigned char* data, std::size_t size)
{
    const StatementPtr statement = FloorPrepare(kBlobInsert);
    // SQLITE_STATIC makes SQLite use the caller's memory directly, so data has to stay valid until
    // the statement is finalized, which happens on return.
    return statement && sqlite3_bind_blob(statement.get(), 1, data, static_cast<int>(size), SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_step(statement.get()) == SQLITE_DONE;
}

// SQLite's pointer is valid only until the statement steps again or is finalized, hence the copy.
// The caller owns the result and frees it with delete[], also when size is 0.
unsigned char* FloorCopy(sqlite3_stmt* statement, unsigned int& size)
{
    const void* bytes = sqlite3_column_blob(statement, 0);
    size = static_cast<unsigned int>(sqlite3_column_bytes(statement, 0));
    auto* copy = new unsigned char[size];
    // For an empty blob or NULL sqlite3_column_blob returns a null pointer, which must not be
    // passed to memcpy.
    if (size > 0)
        std::memcpy(copy, bytes, size);
    return copy;
}

// On entry data must be null or come from new[], since each row frees the previous buffer; the
// last row wins. Without a row, data and size stay as they were and the result is still true.
bool FloorRead(unsigned char*& data, unsigned int& size)
{
    const StatementPtr statement = FloorPrepare(kBlobSelect);
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        delete[] data;
        data = FloorCopy(statement.get(), size);
    }
    return step == SQLITE_DONE;
}

// The records hold raw pointers, so the caller passes the list to ReleaseBlobRows before reusing
// or dropping it.
bool FloorReadList(std::list<TAVO::_SResultRowWithBlob>& rows)
{
    rows.clear();
    const StatementPtr statement = FloorPrepare(kBlobListSelect);
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        TAVO::_SResultRowWithBlob record;
        record.pBlob = FloorCopy(statement.get(), record.nBlobSize);
        record.vRow.push_back(FloorCell(sqlite3_column_text(statement.get(), 1)));
        rows.push_back(std::move(record));
    }
    return step == SQLITE_DONE;
}

bool FloorSaveFile(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    fseeko(file, 0, SEEK_END);
    const auto size = static_cast<std::size_t>(ftello(file));
    fseeko(file, 0, SEEK_SET);
    // new[] without an initializer leaves the array unfilled, so fread is the first to write to
    // it. It is declared before the statement and therefore destroyed after it, as the
    // SQLITE_STATIC binding needs.
    const std::unique_ptr<unsigned char[]> content(new unsigned char[size]);
    const std::size_t read = std::fread(content.get(), 1, size, file);
    std::fclose(file);
    if (read != size)
        return false;
    const StatementPtr statement = FloorPrepare(kFileInsert);
    return statement &&
           sqlite3_bind_blob(statement.get(), 1, content.get(), static_cast<int>(size), SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_step(statement.get()) == SQLITE_DONE;
}

// Steps only once and writes straight from SQLite's own memory, which remains valid because the
// statement stays on its row until the function returns.
bool FloorLoadFile(const char* path)
{
    const StatementPtr statement = FloorPrepare(kFileSelect);
    const int step = sqlite3_step(statement.get());
    if (step != SQLITE_ROW)
        return false;
    const void* bytes = sqlite3_column_blob(statement.get(), 1);
    const auto count = static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 1));
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes, 1, count, file) == count;
    // fclose comes first in the condition so that the file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}

// ---- SQLiteCpp ----

void CppSave(const unsigned char* data, std::size_t size)
{
    // SQLiteCpp reports errors by throwing SQLite::Exception, which is why this side's functions
    // return nothing to test.
    SQLite::Statement insert(*g.cpp, kBlobInsert);
    insert.bindNoCopy(1, data, static_cast<int>(size));
    insert.exec();
}

void CppRead(std::vector<unsigned char>& data)
{
    SQLite::Statement query(*g.cpp, kBlobSelect);
    while (query.executeStep()) {
        const SQLite::Column column = query.getColumn(0);
        const auto* bytes = static_cast<const unsigned char*>(column.getBlob());
        // The copy must be made before the next executeStep, which invalidates the pointer. Like
        // FloorRead, the last row wins.
        data.assign(bytes, bytes + column.getBytes());
    }
}

// Counterpart of the library's blob record that owns its memory, so clearing the list is enough to
// free it.
struct CppBlobRow
{
    std::vector<unsigned char> blob;
    WideRow row;
};

void CppReadList(std::list<CppBlobRow>& rows)
{
    rows.clear();
    UserConverter convert;
    SQLite::Statement query(*g.cpp, kBlobListSelect);
    while (query.executeStep()) {
        CppBlobRow record;
        const SQLite::Column column = query.getColumn(0);
        const auto* bytes = static_cast<const unsigned char*>(column.getBlob());
        record.blob.assign(bytes, bytes + column.getBytes());
        record.row.push_back(convert.ToWide(query.getColumn(1).getString()));
        rows.push_back(std::move(record));
    }
}

void CppSaveFile(const std::string& path)
{
    // Opening at the end lets tellg give the file's size; seekg then goes back for the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    // Unlike the floor's array, the vector is zero-filled before the read overwrites it, and that
    // work is part of this side's time. It also outlives the statement that binds it.
    std::vector<char> content(size);
    in.read(content.data(), static_cast<std::streamsize>(size));
    SQLite::Statement insert(*g.cpp, kFileInsert);
    insert.bindNoCopy(1, content.data(), static_cast<int>(size));
    insert.exec();
}

void CppLoadFile(const std::string& path)
{
    SQLite::Statement query(*g.cpp, kFileSelect);
    if (!query.executeStep())
        return;
    const SQLite::Column column = query.getColumn(1);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(column.getBlob()), column.getBytes());
}

// The blob and the cells are freed before clear, which would otherwise drop the last pointers to
// them.
void ReleaseBlobRows(std::list<TAVO::_SResultRowWithBlob>& rows)
{
    for (TAVO::_SResultRowWithBlob& record : rows) {
        delete[] record.pBlob;
        ReleaseRow(record.vRow);
    }
    rows.clear();
}

// The saves come before the reads because each database starts empty. The rows they leave behind
// let a read benchmark run first, or alone when a filter selects only that one.
void CheckSame()
{
    const auto size = static_cast<unsigned int>(g.blob.size());
    const std::wstring insert = Widen(kBlobInsert);
    Check(g.library->SaveBlobSQL(insert, g.blob.data(), size), "SaveBlobSQL failed");
    Check(FloorSave(g.blob.data(), g.blob.size()), "the floor's blob save failed");
    CppSave(g.blob.data(), g.blob.size());

    unsigned char* data = nullptr;
    unsigned int count = 0;
    Check(g.library->ReadBlobSQL(Widen(kBlobSelect), data, count) && count == size &&
              std::memcmp(data, g.blob.data(), size) == 0,
          "the library's blob differs");
    delete[] data;
    // FloorRead frees the buffer it is given, so without this reset the library's blob would be
    // deleted twice.
    data = nullptr;
    Check(FloorRead(data, count) && count == size && std::memcmp(data, g.blob.data(), size) == 0,
          "the floor's blob differs");
    delete[] data;
    std::vector<unsigned char> cpp;
    CppRead(cpp);
    Check(cpp == g.blob, "SQLiteCpp's blob differs");

    std::list<TAVO::_SResultRowWithBlob> rows;
    // The order of the conditions matters: front() is reached only once the list is known to hold
    // a record.
    Check(g.library->ReadBlobSQL(Widen(kBlobListSelect), rows) && rows.size() == 1 &&
              rows.front().nBlobSize == size && std::memcmp(rows.front().pBlob, g.blob.data(), size) == 0 &&
              std::wstring(rows.front().vRow.at(0)) == L"1",
          "the library's blob record differs");
    ReleaseBlobRows(rows);
    Check(FloorReadList(rows) && rows.size() == 1 && std::memcmp(rows.front().pBlob, g.blob.data(), size) == 0 &&
              std::wstring(rows.front().vRow.at(0)) == L"1",
          "the floor's blob record differs");
    ReleaseBlobRows(rows);
    std::list<CppBlobRow> cppRows;
    CppReadList(cppRows);
    Check(cppRows.size() == 1 && cppRows.front().blob == g.blob && cppRows.front().row.at(0) == L"1",
          "SQLiteCpp's blob record differs");

    Check(g.library->SaveBinaryFile(g.wideSource.c_str(), Widen(kFileInsert).c_str()), "SaveBinaryFile failed");
    Check(g.library->LoadBinaryFile(g.libraryOut.c_str(), Widen(kFileSelect).c_str()), "LoadBinaryFile failed");
    Check(FloorSaveFile(g.source.c_str()) && FloorLoadFile(g.floorOut.c_str()), "the floor's file copy failed");
    CppSaveFile(g.source);
    CppLoadFile(g.cppOut);
    // Narrows each wide character by itself, which keeps the path intact only while it is plain
    // ASCII.
    const std::string libraryOut(g.libraryOut.begin(), g.libraryOut.end());
    Check(SameAsSource(libraryOut), "the library's file copy differs");
    Check(SameAsSource(g.floorOut), "the floor's file copy differs");
    Check(SameAsSource(g.cppOut), "SQLiteCpp's file copy differs");
}

// ---- The benchmarks ----

// Registers |work| (one whole operation, true when it succeeded) as |name|.
template <class Work>
void AddBlob(const std::string& name, std::size_t bytes, Work work)
{
    // The lambda runs after Register has returned, so it captures bytes and work by value.
    Add(name, [bytes, work](benchmark::State& state) {
        for (auto _ : state) {
            const Counted counted;
            // Timing is not paused here, so whatever work frees, such as the buffer it has read,
            // counts for every side alike.
            if (!work())
                state.SkipWithError("the operation failed");
        }
        // Together with wall-clock time this gives a throughput: 16 MiB in 8 ms shows as about
        // 2000 MiB per second.
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    })->UseRealTime();
}

void Register()
{
    const auto size = static_cast<unsigned int>(kBlobSize);
    const std::string save = "blob 16 MiB SaveBlobSQL/";
    // The wide SQL is made once at registration and kept in the lambda, so Widen is not part of
    // the measured time.
    AddBlob(save + "library", kBlobSize, [size, sql = Widen(kBlobInsert)] {
        return g.library->SaveBlobSQL(sql, g.blob.data(), size);
    });
    AddBlob(save + "floor", kBlobSize, [] { return FloorSave(g.blob.data(), g.blob.size()); });
    AddBlob(save + "sqlitecpp", kBlobSize, [] {
        CppSave(g.blob.data(), g.blob.size());
        return true;
    });

    const std::string read = "blob 16 MiB ReadBlobSQL buffer/";
    AddBlob(read + "library", kBlobSize, [size, sql = Widen(kBlobSelect)] {
        // Starts from null in each iteration, so every read has to allocate its buffer anew.
        unsigned char* data = nullptr;
        unsigned int count = 0;
        const bool ok = g.library->ReadBlobSQL(sql, data, count) && count == size;
        delete[] data;
        return ok;
    });
    AddBlob(read + "floor", kBlobSize, [size] {
        unsigned char* data = nullptr;
        unsigned int count = 0;
        const bool ok = FloorRead(data, count) && count == size;
        delete[] data;
        return ok;
    });
    AddBlob(read + "sqlitecpp", kBlobSize, [] {
        // A new vector per iteration keeps this comparable: a reused one would save the allocation
        // that the other sides pay for.
        std::vector<unsigned char> data;
        CppRead(data);
        return data.size() == kBlobSize;
    });

    const std::string list = "blob 16 MiB ReadBlobSQL list/";
    AddBlob(list + "library", kBlobSize, [sql = Widen(kBlobListSelect)] {
        std::list<TAVO::_SResultRowWithBlob> rows;
        const bool ok = g.library->ReadBlobSQL(sql, rows) && rows.size() == 1;
        ReleaseBlobRows(rows);
        return ok;
    });
    AddBlob(list + "floor", kBlobSize, [] {
        std::list<TAVO::_SResultRowWithBlob> rows;
        const bool ok = FloorReadList(rows) && rows.size() == 1;
        ReleaseBlobRows(rows);
        return ok;
    });
    AddBlob(list + "sqlitecpp", kBlobSize, [] {
        std::list<CppBlobRow> rows;
        CppReadList(rows);
        return rows.size() == 1;
    });

    const std::string fileSave = "file 256 MiB SaveBinaryFile/";
    AddBlob(fileSave + "library", kFileSize, [sql = Widen(kFileInsert)] {
        return g.library->SaveBinaryFile(g.wideSource.c_str(), sql.c_str());
    });
    AddBlob(fileSave + "floor", kFileSize, [] { return FloorSaveFile(g.source.c_str()); });
    AddBlob(fileSave + "sqlitecpp", kFileSize, [] {
        CppSaveFile(g.source);
        return true;
    });

    const std::string fileLoad = "file 256 MiB LoadBinaryFile/";
    // Each side has its own output file, which every iteration writes again from the row that was
    // saved before.
    AddBlob(fileLoad + "library", kFileSize, [sql = Widen(kFileSelect)] {
        return g.library->LoadBinaryFile(g.libraryOut.c_str(), sql.c_str());
    });
    AddBlob(fileLoad + "floor", kFileSize, [] { return FloorLoadFile(g.floorOut.c_str()); });
    AddBlob(fileLoad + "sqlitecpp", kFileSize, [] {
        CppLoadFile(g.cppOut);
        return true;
    });
}

} // namespace

// Call this before the benchmarks are run, and keep the folder until FinishBlobs, since the
// databases and files lie in it.
void SetUpBlobs(const TempFolder& folder)
{
    g.source = folder.File("source.bin");
    g.wideSource = folder.WideFile("source.bin");
    g.floorOut = folder.File("floor-out.bin");
    g.cppOut = folder.File("sqlitecpp-out.bin");
    g.libraryOut = folder.WideFile("library-out.bin");
    std::printf("Writing a %zu MiB file and a %zu MiB buffer in %s\n", kFileSize >> 20, kBlobSize >> 20,
                folder.Path().u8string().c_str());
    // The bytes are a temporary that is freed once written; from here on the file's content exists
    // only on disk.
    WriteWholeFile(g.source, RandomBytes(kFileSize, 0x9E3779B9u));
    g.blob = RandomBytes(kBlobSize, 0x2545F491u);

    g.library = new CTAVODBOperation;
    Check(g.library->ConnectDB(folder.LibraryPath("blobs-library.db"), true), "the library cannot connect");
    Check(g.library->ExecuteSQL(Widen(kSettings)) && g.library->ExecuteSQL(Widen(kSchema)),
          "the library cannot set up its database");
    Check(sqlite3_open(folder.File("blobs-floor.db").c_str(), &g.floor) == SQLITE_OK, "the floor cannot connect");
    Check(sqlite3_exec(g.floor, kSettings, nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(g.floor, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK,
          "the floor cannot set up its database");
    // The flags are needed because SQLiteCpp opens a database read-only by default and would not
    // create the file.
    g.cpp = new SQLite::Database(folder.File("blobs-sqlitecpp.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    g.cpp->exec(kSettings);
    g.cpp->exec(kSchema);
    CheckSame();
    Register();
}

// Resetting the pointers makes a second call harmless, as delete and sqlite3_close both accept
// null.
void FinishBlobs()
{
    delete g.cpp;
    g.cpp = nullptr;
    sqlite3_close(g.floor);
    g.floor = nullptr;
    delete g.library;
    g.library = nullptr;
}

} // namespace compare
