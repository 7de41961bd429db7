// Reads: 200,000 rows of four columns (an integer, a real, a 16-character
// ASCII text, an 8-character CJK text) and 20,000 rows of forty such columns,
// through ReadFromTable, ReadListFromTable, ReadMapFromTable (keys arriving
// sorted, reversed and in random order) and the list form of ReadBlobSQL.
//
// Sides of every workload:
//   library    the read itself, cells left in the library's container;
//   floor      prepare, step, sqlite3_column_text; one new[] cell per value
//              decoded from UTF-8 in two passes (count, then write), the row's
//              pointer vector moved into a container of the same shape;
//              column 0 of the blob read copied with column_blob + memcpy;
//   sqlitecpp  SQLite::Statement, executeStep, getColumn(i).getString(),
//              turned into std::wstring by std::wstring_convert, rows of
//              std::wstring in a container of the same shape.
//
// Each iteration times one read into an empty container that kept its
// capacity; the cells are released and the container emptied between
// iterations, outside the timing, alike for every side.
#include "compare_support.h"

#include "TAVODB.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>

namespace compare {
namespace {

// Builds one database, opens a separate connection to it for each of three sides, and registers
// every query as three benchmarks that fill containers of matching shape. SetUpReads must run
// before the benchmarks and FinishReads after them, because the benchmark bodies reach the
// connections through globals and hold pointers into g_reads. Register first turns the three
// results into one canonical form and compares them, so that the timings stand for equal work. A
// timed body then reads, checks the row count and empties its container with the clock stopped.
// Cells on the library and floor sides are raw arrays freed by Release, while the SQLiteCpp side
// uses containers that free themselves.
constexpr int kNarrowRows = 200000;
constexpr int kWideRows = 20000;
// A multiple of four gives ten columns of each kind, since CreateTable picks the kind from the
// column number modulo 4.
constexpr int kWideColumns = 40;
// Large enough that every page stays in each connection's cache: the reads
// measure decoding and capture, not the file system.
const char kCacheSize[] = "PRAGMA cache_size=-262144";

using Table = std::vector<Row>;
using List = std::list<Row>;
using Map = std::multimap<std::wstring, Row>;
using BlobRows = std::list<TAVO::_SResultRowWithBlob>;

using WideTable = std::vector<WideRow>;
using WideList = std::list<WideRow>;
using WideMap = std::multimap<std::wstring, WideRow>;
// The SQLiteCpp side's counterpart of the blob record. Its members own their storage, so clearing
// the list frees the lot.
struct WideBlobRow
{
    std::vector<unsigned char> blob;
    WideRow row;
};
using WideBlobRows = std::list<WideBlobRow>;

// ---- The database ----

std::string ColumnList(int first, int count)
{
    std::string out;
    // The comma goes before each name except the first: first 0 and count 4 give "c0, c1, c2, c3",
    // ready to follow "SELECT " or a key column and its comma.
    for (int c = first; c < first + count; ++c)
        out += (c > first ? ", c" : "c") + std::to_string(c);
    return out;
}

// Fills |table| with |rows| rows of |columns| value columns (c0 ..), three key
// columns (ka sorted, kr reversed, kz shuffled) and a 16-byte blob b.
void CreateTable(sqlite3* db, const char* table, int rows, int columns)
{
    // Both statements grow in the same loop, which keeps the number of placeholders equal to the
    // number of columns.
    std::string create = std::string("CREATE TABLE ") + table + "(";
    std::string insert = std::string("INSERT INTO ") + table + " VALUES(";
    for (int c = 0; c < columns; ++c) {
        static const char* const kTypes[] = {" INTEGER, ", " REAL, ", " TEXT, ", " TEXT, "};
        // The order of kTypes must match the cases of the switch that binds the values below. Each
        // entry ends in a comma because the key columns always follow.
        create += "c" + std::to_string(c) + kTypes[c % 4];
        insert += "?, ";
    }
    create += "ka TEXT, kr TEXT, kz TEXT, b BLOB)";
    // Parameters count from 1. With 4 value columns there are 8: values at 1 to 4, keys ka, kr and
    // kz at 5 to 7, and the blob at 8.
    insert += "?, ?, ?, ?)";
    Check(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "cannot create a table");

    std::vector<int> shuffled(static_cast<std::size_t>(rows));
    // Shuffling the numbers 0 to rows - 1 gives kz the same set of keys as ka and kr, so the three
    // map reads differ only in the order of arrival.
    std::iota(shuffled.begin(), shuffled.end(), 0);
    // The constant seed makes repeated runs of one build insert the keys in the same order.
    std::mt19937 random(20240307u);
    std::shuffle(shuffled.begin(), shuffled.end(), random);

    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) == SQLITE_OK, "cannot prepare the insert");
    ValueMaker values;
    for (int n = 0; n < rows; ++n) {
        for (int c = 0; c < columns; ++c) {
            switch (c % 4) {
            case 0:
                sqlite3_bind_int64(statement, c + 1, values.Integer());
                break;
            case 1:
                sqlite3_bind_double(statement, c + 1, ValueMaker::Real(n, c));
                break;
            case 2:
                // The string is a temporary that dies at the end of this statement, before the
                // step, so SQLITE_TRANSIENT is needed to make SQLite take its own copy.
                sqlite3_bind_text(statement, c + 1, ValueMaker::Ascii(n, c).c_str(), -1, SQLITE_TRANSIENT);
                break;
            default:
                sqlite3_bind_text(statement, c + 1, ValueMaker::Cjk(n, c).c_str(), -1, SQLITE_TRANSIENT);
                break;
            }
        }
        sqlite3_bind_text(statement, columns + 1, ValueMaker::Key(n).c_str(), -1, SQLITE_TRANSIENT);
        // Counts down as n counts up: with 200,000 rows, row 0 gets Key(199999) and the last row
        // gets Key(0).
        sqlite3_bind_text(statement, columns + 2, ValueMaker::Key(rows - 1 - n).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, columns + 3, ValueMaker::Key(shuffled[static_cast<std::size_t>(n)]).c_str(), -1,
                          SQLITE_TRANSIENT);
        unsigned char blob[16];
        // Each byte is the low eight bits of another draw from the generator that fills the
        // integer columns, so changing the blob's size also changes the integers of later rows. A
        // byte may be zero, which is why the blob is bound by length.
        for (unsigned k = 0; k < sizeof blob; ++k)
            blob[k] = static_cast<unsigned char>(values.Integer());
        sqlite3_bind_blob(statement, columns + 4, blob, sizeof blob, SQLITE_TRANSIENT);
        Check(sqlite3_step(statement) == SQLITE_DONE, "cannot insert a row");
        // A finished statement must be reset before new values can be bound to it. The old
        // bindings stay, but the next row overwrites all of them.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
}

void CreateDatabase(const std::string& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "cannot create the reads database");
    // One transaction around both tables avoids a commit per inserted row. Without a journal
    // nothing can be rolled back, so a failed step ends in Check rather than in a retry.
    Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr) ==
              SQLITE_OK,
          "cannot begin");
    CreateTable(db, "narrow", kNarrowRows, 4);
    CreateTable(db, "wide", kWideRows, kWideColumns);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "cannot commit");
    sqlite3_close(db);
}

// ---- The sides' connections ----

CTAVODBOperation* g_library = nullptr;
// The floor's own connection, used by FloorQuery. It stays open across all benchmarks so that its
// page cache survives from one read to the next.
sqlite3* g_floor = nullptr;
SQLite::Database* g_cpp = nullptr;

// ---- The floor ----

// Runs every statement of |sql|, handing each row to |perRow|.
template <class PerRow>
bool FloorQuery(const char* sql, PerRow perRow)
{
    // The prepare call moves this pointer past the statement it compiled, so the loop walks
    // through the text and ends at its terminator.
    const char* rest = sql;
    while (*rest != '\0') {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(g_floor, rest, -1, &raw, &rest) != SQLITE_OK)
            return false;
        if (raw == nullptr)
            continue;  // only white space or a comment was left
        // Finalizes the statement on both the normal path and the early return below. A statement
        // left open would make sqlite3_close refuse to close the connection.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
        const int columns = sqlite3_column_count(raw);
        int step;
        while ((step = sqlite3_step(raw)) == SQLITE_ROW)
            perRow(raw, columns);
        // Any other code is an error. Rows handed over before it stay in the caller's container,
        // which still has to release them.
        if (step != SQLITE_DONE)
            return false;
    }
    return true;
}

Row FloorRow(sqlite3_stmt* statement, int first, int columns)
{
    // Starting at first lets the map and blob reads skip column 0, which they take separately. The
    // cells are raw arrays that now belong to the row, so whoever holds it must free them.
    // SQLite's text pointer lasts only until the next step, hence a copy per value.
    Row row;
    row.reserve(static_cast<std::size_t>(columns - first));
    for (int c = first; c < columns; ++c)
        row.push_back(FloorCell(sqlite3_column_text(statement, c)));
    return row;
}

bool FloorRead(const char* sql, Table& table)
{
    return FloorQuery(sql, [&](sqlite3_stmt* s, int columns) { table.push_back(FloorRow(s, 0, columns)); });
}

bool FloorRead(const char* sql, List& list)
{
    return FloorQuery(sql, [&](sqlite3_stmt* s, int columns) { list.push_back(FloorRow(s, 0, columns)); });
}

bool FloorRead(const char* sql, Map& map)
{
    return FloorQuery(sql, [&](sqlite3_stmt* s, int columns) {
        std::wstring key = FloorKey(sqlite3_column_text(s, 0));
        // The end hint makes the insert constant time on average when keys arrive sorted. For
        // other orders the map falls back to its usual search, and the result is still correctly
        // ordered.
        map.emplace_hint(map.end(), std::move(key), FloorRow(s, 1, columns));
    });
}

bool FloorRead(const char* sql, BlobRows& rows)
{
    // The previous rows must already have gone through Release, which frees the blobs and cells
    // that the records point to.
    rows.clear();
    return FloorQuery(sql, [&](sqlite3_stmt* s, int columns) {
        TAVO::_SResultRowWithBlob record;
        const void* bytes = sqlite3_column_blob(s, 0);
        // Asked after sqlite3_column_blob, so the size is that of the bytes just fetched.
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, 0));
        record.pBlob = new unsigned char[size];
        // SQLite returns a null pointer for an empty blob, which memcpy must not be given. The
        // record still gets a zero-length array that delete[] accepts.
        if (size > 0)
            std::memcpy(record.pBlob, bytes, size);
        record.nBlobSize = static_cast<unsigned int>(size);
        record.vRow = FloorRow(s, 1, columns);
        rows.push_back(std::move(record));
    });
}

// ---- SQLiteCpp ----

template <class PerRow>
void CppQuery(const std::wstring& sql, PerRow perRow)
{
    // One converter serves the SQL text and all rows of the query. SQLiteCpp reports errors by
    // throwing, so there is no result to return.
    UserConverter convert;
    SQLite::Statement query(*g_cpp, convert.ToUtf8(sql));
    const int columns = query.getColumnCount();
    while (query.executeStep())
        perRow(query, columns, convert);
}

WideRow CppRow(const SQLite::Statement& query, int first, int columns, UserConverter& convert)
{
    // The strings own their text, so unlike FloorRow's result this row needs no explicit release.
    WideRow row;
    row.reserve(static_cast<std::size_t>(columns - first));
    for (int c = first; c < columns; ++c)
        row.push_back(convert.ToWide(query.getColumn(c).getString()));
    return row;
}

void CppRead(const std::wstring& sql, WideTable& table)
{
    CppQuery(sql, [&](SQLite::Statement& q, int columns, UserConverter& convert) {
        table.push_back(CppRow(q, 0, columns, convert));
    });
}

void CppRead(const std::wstring& sql, WideList& list)
{
    CppQuery(sql, [&](SQLite::Statement& q, int columns, UserConverter& convert) {
        list.push_back(CppRow(q, 0, columns, convert));
    });
}

void CppRead(const std::wstring& sql, WideMap& map)
{
    CppQuery(sql, [&](SQLite::Statement& q, int columns, UserConverter& convert) {
        std::wstring key = convert.ToWide(q.getColumn(0).getString());
        // Without a hint the map searches for the place of each key, whatever the order of
        // arrival. Equal keys are kept, in the order they arrived.
        map.emplace(std::move(key), CppRow(q, 1, columns, convert));
    });
}

void CppRead(const std::wstring& sql, WideBlobRows& rows)
{
    rows.clear();
    CppQuery(sql, [&](SQLite::Statement& q, int columns, UserConverter& convert) {
        WideBlobRow record;
        const SQLite::Column blob = q.getColumn(0);
        const auto* bytes = static_cast<const unsigned char*>(blob.getBlob());
        // The bytes belong to the statement and last only until its next step, so they are copied
        // here. An empty blob gives an empty range.
        record.blob.assign(bytes, bytes + blob.getBytes());
        record.row = CppRow(q, 1, columns, convert);
        rows.push_back(std::move(record));
    });
}

// ---- Releasing ----

using compare::Release;  // the cell containers' overloads, beside this one

// Takes records from both the library and the floor, so both must allocate pBlob with new[]. The
// list is cleared last, because that drops the only pointers to the arrays.
void Release(BlobRows& rows)
{
    for (TAVO::_SResultRowWithBlob& record : rows) {
        delete[] record.pBlob;
        ReleaseRow(record.vRow);
    }
    rows.clear();
}

template <class Container>
void ReleaseWide(Container& container)
{
    container.clear();
}

// ---- The same results on every side ----

using Canonical = std::vector<std::vector<std::wstring>>;

std::vector<std::wstring> Cells(const Row& row)
{
    // Builds a string from each cell pointer, so cells must be non-null and terminated. The result
    // is a copy that outlives the release of the row.
    return std::vector<std::wstring>(row.begin(), row.end());
}

Canonical Canon(const Table& table)
{
    Canonical out;
    for (const Row& row : table)
        out.push_back(Cells(row));
    return out;
}

Canonical Canon(const List& list)
{
    Canonical out;
    for (const Row& row : list)
        out.push_back(Cells(row));
    return out;
}

Canonical Canon(const Map& map)
{
    Canonical out;
    for (const auto& entry : map) {
        // The key becomes the first cell, so a wrong key shows up as a difference. The map is
        // walked in key order, with equal keys in the order of insertion.
        out.push_back({entry.first});
        for (const wchar_t* cell : entry.second)
            out.back().push_back(cell);
    }
    return out;
}

Canonical Canon(const BlobRows& rows)
{
    Canonical out;
    for (const TAVO::_SResultRowWithBlob& record : rows) {
        // Widens each byte to one character, so 16 bytes give 16 characters. Passing the range
        // rather than a terminated string keeps zero bytes and whatever follows them.
        out.push_back({std::wstring(record.pBlob, record.pBlob + record.nBlobSize)});
        for (const wchar_t* cell : record.vRow)
            out.back().push_back(cell);
    }
    return out;
}

Canonical Canon(const WideTable& table)
{
    return Canonical(table.begin(), table.end());
}

Canonical Canon(const WideList& list)
{
    return Canonical(list.begin(), list.end());
}

Canonical Canon(const WideMap& map)
{
    Canonical out;
    for (const auto& entry : map) {
        out.push_back({entry.first});
        out.back().insert(out.back().end(), entry.second.begin(), entry.second.end());
    }
    return out;
}

Canonical Canon(const WideBlobRows& rows)
{
    Canonical out;
    for (const WideBlobRow& record : rows) {
        // Must widen the bytes exactly as the overload for BlobRows does, or equal blobs would
        // compare as different.
        out.push_back({std::wstring(record.blob.begin(), record.blob.end())});
        out.back().insert(out.back().end(), record.row.begin(), record.row.end());
    }
    return out;
}

// ---- One read workload: the three sides ----

struct Read
{
    std::string name;
    std::string sql;
    std::wstring wideSql;
    // The number of rows the query must return; the benchmarks and CheckSame compare against it.
    std::size_t rows;
};

std::vector<Read> g_reads;  // kept for the life of the registered benchmarks

// The library's member and its container for each container shape.
bool LibraryRead(const Read& read, Table*& out)
{
    // Points at the library's own container, not at a copy, so the caller's Release empties the
    // library's result. It is set before the read, which leaves the caller a valid pointer even if
    // the read fails.
    out = &g_library->GetTableValues();
    return g_library->ReadFromTable(read.wideSql);
}

bool LibraryRead(const Read& read, List*& out)
{
    out = &g_library->GetListTableValues();
    return g_library->ReadListFromTable(read.wideSql);
}

bool LibraryRead(const Read& read, Map*& out)
{
    out = &g_library->GetMapTableValues();
    return g_library->ReadMapFromTable(read.wideSql);
}

bool LibraryRead(const Read& read, BlobRows*& out)
{
    // Static because the caller uses the list after this function returns. The same list serves
    // every blob read, so it has to be released between reads.
    static BlobRows rows;
    out = &rows;
    return g_library->ReadBlobSQL(read.wideSql, rows);
}

template <class Container>
void LibraryBench(benchmark::State& state, const Read* read)
{
    for (auto _ : state) {
        Container* container = nullptr;
        bool ok;
        {
            // The braces end the life of this object right after the read, which keeps the row
            // check and the release out of its scope.
            const Counted counted;
            ok = LibraryRead(*read, container);
        }
        if (!ok)
            state.SkipWithError("the read failed");
        state.PauseTiming();
        if (container->size() != read->rows)
            state.SkipWithError("rows are missing");
        Release(*container);
        state.ResumeTiming();
    }
    // Makes the reported rate one of rows: 10 iterations of a 200,000-row read count as 2,000,000
    // items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * read->rows));
}

template <class Container>
void FloorBench(benchmark::State& state, const Read* read)
{
    // Declared outside the loop so that a vector's storage carries over from one iteration to the
    // next.
    Container container;
    for (auto _ : state) {
        bool ok;
        {
            const Counted counted;
            ok = FloorRead(read->sql.c_str(), container);
        }
        if (!ok)
            state.SkipWithError("the read failed");
        state.PauseTiming();
        if (container.size() != read->rows)
            state.SkipWithError("rows are missing");
        // The table, list and map forms of FloorRead append, so without this a second iteration
        // would find 400,000 rows instead of 200,000.
        Release(container);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * read->rows));
}

template <class Container>
void CppBench(benchmark::State& state, const Read* read)
{
    Container container;
    for (auto _ : state) {
        {
            const Counted counted;
            // There is no success flag to check, as a failing query leaves through an exception.
            CppRead(read->wideSql, container);
        }
        state.PauseTiming();
        if (container.size() != read->rows)
            state.SkipWithError("rows are missing");
        ReleaseWide(container);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * read->rows));
}

template <class Container, class WideContainer>
void CheckSame(const Read& read)
{
    Container* library = nullptr;
    Check(LibraryRead(read, library), "a library read failed");
    // The library's result serves as the reference for the other two sides. It is copied before
    // the release below frees the cells.
    const Canonical expected = Canon(*library);
    Release(*library);
    // Equality alone would not notice rows missing from all sides, so the count is checked against
    // the expected one.
    Check(expected.size() == read.rows, "the library read the wrong number of rows");

    Container floor;
    Check(FloorRead(read.sql.c_str(), floor), "a floor read failed");
    Check(Canon(floor) == expected, "the floor's rows differ from the library's");
    Release(floor);

    WideContainer cpp;
    CppRead(read.wideSql, cpp);
    Check(Canon(cpp) == expected, "SQLiteCpp's rows differ from the library's");
}

template <class Container, class WideContainer>
void Register(const Read& read)
{
    // The comparison reads the whole result three times and copies it into strings, and this
    // happens at registration, so the connections must be open by then.
    if (!UnderValgrind())
        CheckSame<Container, WideContainer>(read);
    // The lambdas copy this pointer and run much later, so the argument must be an element of
    // g_reads and not a temporary.
    const Read* r = &read;
    const std::string base = "read " + read.name + "/";
    Add(base + "library", [r](benchmark::State& s) { LibraryBench<Container>(s, r); });
    Add(base + "floor", [r](benchmark::State& s) { FloorBench<Container>(s, r); });
    Add(base + "sqlitecpp", [r](benchmark::State& s) { CppBench<WideContainer>(s, r); });
}

} // namespace

void SetUpReads(const TempFolder& folder)
{
    const std::string file = folder.File("reads.db");
    std::printf("Creating %d rows of 4 columns and %d rows of %d columns in %s\n", kNarrowRows, kWideRows,
                kWideColumns, file.c_str());
    CreateDatabase(file);

    g_library = new CTAVODBOperation;
    Check(g_library->ConnectDB(folder.LibraryPath("reads.db"), false), "the library cannot connect");
    // The cache size belongs to a connection, so all three sides set it for themselves. A negative
    // value counts KiB: 262,144 KiB are 256 MiB.
    Check(g_library->ExecuteSQL(Widen(kCacheSize)), "the library cannot set its cache size");
    Check(sqlite3_open(file.c_str(), &g_floor) == SQLITE_OK, "the floor cannot connect");
    Check(sqlite3_exec(g_floor, kCacheSize, nullptr, nullptr, nullptr) == SQLITE_OK, "the floor cannot set its cache");
    g_cpp = new SQLite::Database(file, SQLite::OPEN_READONLY);
    g_cpp->exec(kCacheSize);

    struct Shape
    {
        const char* name;
        const char* table;
        int rows;
        int columns;
    };
    const Shape shapes[] = {{"200000x4", "narrow", kNarrowRows, 4}, {"20000x40", "wide", kWideRows, kWideColumns}};
    // Two shapes with six reads each make 12 entries. Raise this number when adding a read, since
    // growth beyond it could move the elements and leave the registered pointers dangling.
    g_reads.reserve(12);  // the benchmarks keep pointers into it
    auto add = [](const std::string& name, const std::string& sql, int rows) -> const Read& {
        // Widening character by character is enough because the SQL built here is plain ASCII.
        g_reads.push_back({name, sql, std::wstring(sql.begin(), sql.end()), static_cast<std::size_t>(rows)});
        return g_reads.back();
    };
    for (const Shape& shape : shapes) {
        const std::string columns = ColumnList(0, shape.columns);
        const std::string from = std::string(" FROM ") + shape.table;
        const std::string name = std::string(shape.name) + " ";
        Register<Table, WideTable>(add(name + "ReadFromTable", "SELECT " + columns + from, shape.rows));
        Register<List, WideList>(add(name + "ReadListFromTable", "SELECT " + columns + from, shape.rows));
        // The key has to be the first column, as the map reads take column 0 as the key and the
        // remaining columns as the row.
        Register<Map, WideMap>(add(name + "ReadMapFromTable sorted", "SELECT ka, " + columns + from, shape.rows));
        Register<Map, WideMap>(add(name + "ReadMapFromTable reversed", "SELECT kr, " + columns + from, shape.rows));
        Register<Map, WideMap>(add(name + "ReadMapFromTable random", "SELECT kz, " + columns + from, shape.rows));
        Register<BlobRows, WideBlobRows>(add(name + "ReadBlobSQL list", "SELECT b, " + columns + from, shape.rows));
    }
}

void FinishReads()
{
    // Call this only after the last benchmark has run, since their bodies use these connections
    // without checking for null. Resetting the pointers makes a repeated call do nothing.
    delete g_cpp;
    g_cpp = nullptr;
    sqlite3_close(g_floor);
    g_floor = nullptr;
    delete g_library;
    g_library = nullptr;
}

} // namespace compare
