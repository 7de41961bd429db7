// Fuzzes opening a damaged database file. The input's bytes become the
// database file (the seeds are small valid databases, which the fuzzer
// mutates); ConnectDB opens it, and a few queries read its schema, count and
// read each table, check its integrity and write to it. Every cell and byte
// array is checked and released; the only exceptions allowed are those the
// failure policy raises, and code 0 from ConnectDB.
#include "FuzzDatabase.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace tavofuzz;

namespace {

constexpr std::size_t kMaxInput = 65536;
constexpr std::size_t kMaxTables = 8;

// |name| as an SQL identifier in double quotes.
std::wstring Quoted(const std::wstring& name)
{
    std::wstring out = L"\"";
    for (const wchar_t c : name) {
        out += c;
        if (c == L'"')
            out += L'"';
    }
    return out + L"\"";
}

void WriteDatabaseFile(const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(DatabaseFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    Check(static_cast<bool>(out), "the database file could not be written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;

    StartInputBudget();
    RemoveDatabaseFiles();
    WriteDatabaseFile(data, size);
    CTAVODBOperation& db = DatabaseObject();
    bool connected = false;
    bool raised = true;
    RunAllowingPolicyExceptions(
        [&] {
            connected = db.ConnectDB(DatabasePath(), false);
            raised = false;
        },
        true);
    if (raised)
        return 0;
    Check(connected, "ConnectDB refused an existing file");

    // The tables the schema names, as far as it can be read.
    std::vector<std::wstring> tables;
    RunAllowingPolicyExceptions([&] { db.ReadFromTable(L"SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master;"); });
    for (const auto& row : db.GetTableValues()) {
        if (row.size() == 5 && std::wstring(row[0]) == L"table" && tables.size() < kMaxTables)
            tables.emplace_back(row[1]);
    }
    ReleaseContainers(db);

    for (const std::wstring& table : tables) {
        RunAllowingPolicyExceptions([&] { db.ReadFromTable(L"SELECT count(*) FROM " + Quoted(table) + L";"); });
        ReleaseContainers(db);
        std::list<TAVO::_SResultRowWithBlob> records;
        RunAllowingPolicyExceptions([&] { db.ReadBlobSQL(L"SELECT * FROM " + Quoted(table) + L";", records); });
        ReleaseAll(records);
    }

    RunAllowingPolicyExceptions([&] { db.ReadFromTable(L"PRAGMA integrity_check;"); });
    ReleaseContainers(db);
    RunAllowingPolicyExceptions([&] { db.ReadMapFromTable(L"SELECT name, type, sql FROM sqlite_master;"); });
    ReleaseContainers(db);

    // A write: the damage may show only when pages are changed.
    RunAllowingPolicyExceptions(
        [&] { db.ExecuteSQL(L"CREATE TABLE IF NOT EXISTS fuzz_probe(x); INSERT INTO fuzz_probe VALUES(1);"); });
    RunAllowingPolicyExceptions([&] { db.ReadListFromTable(L"SELECT count(*) FROM fuzz_probe;"); });
    ReleaseContainers(db);

    db.DisconnectDB();
    return 0;
}
