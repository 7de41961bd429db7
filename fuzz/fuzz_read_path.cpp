// Fuzzes the read path on a real database file. The input is split at its
// first two zero bytes into a schema, rows and a query (with one zero byte:
// a schema and a query; with none: a query alone), each UTF-8 decoded to wide
// text. A fresh database file gets the schema and the rows through
// ExecuteSQL; then the query runs through the three reads, both forms of
// ReadBlobSQL and ForEachRow. Every cell and byte array is checked and released (the
// sanitizers report a leak or a double release); the only exceptions allowed
// are those the failure policy raises.
#include "FuzzDatabase.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tavofuzz;

namespace {

constexpr std::size_t kMaxInput = 4096;

struct Parts
{
    std::wstring schema;
    std::wstring rows;
    std::wstring query;
};

Parts Split(const std::uint8_t* data, std::size_t size)
{
    std::size_t cuts[2];
    std::size_t found = 0;
    for (std::size_t i = 0; i < size && found < 2; ++i) {
        if (data[i] == 0)
            cuts[found++] = i;
    }
    Parts parts;
    if (found == 0) {
        parts.query = DecodeUtf8(data, size);
    } else if (found == 1) {
        parts.schema = DecodeUtf8(data, cuts[0]);
        parts.query = DecodeUtf8(data + cuts[0] + 1, size - cuts[0] - 1);
    } else {
        parts.schema = DecodeUtf8(data, cuts[0]);
        parts.rows = DecodeUtf8(data + cuts[0] + 1, cuts[1] - cuts[0] - 1);
        // Zero bytes further on stay: the library refuses a query holding one.
        parts.query = DecodeUtf8(data + cuts[1] + 1, size - cuts[1] - 1);
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxInput || HoldsRefusedWord(data, size))
        return 0;
    const Parts parts = Split(data, size);

    StartInputBudget();
    RemoveDatabaseFiles();
    CTAVODBOperation& db = DatabaseObject();
    bool connected = false;
    RunAllowingPolicyExceptions([&] { connected = db.ConnectDB(DatabasePath(), true); });
    Check(connected, "a new database file in the scratch folder does not open");

    // A small database (a schema or rows that grow it fail with code 13),
    // written without waiting for the disk.
    RunAllowingPolicyExceptions([&] { db.ExecuteSQL(L"PRAGMA max_page_count=64; PRAGMA synchronous=OFF;"); });
    RunAllowingPolicyExceptions([&] { db.ExecuteSQL(parts.schema); });
    RunAllowingPolicyExceptions([&] { db.ExecuteSQL(parts.rows); });

    // Rows captured before a failure stay in the container: release them too.
    RunAllowingPolicyExceptions([&] { db.ReadFromTable(parts.query); });
    ReleaseContainers(db);
    RunAllowingPolicyExceptions([&] { db.ReadListFromTable(parts.query); });
    ReleaseContainers(db);
    RunAllowingPolicyExceptions([&] { db.ReadMapFromTable(parts.query); });
    ReleaseContainers(db);

    unsigned char* blob = nullptr;
    unsigned int blobSize = 0;
    RunAllowingPolicyExceptions([&] { db.ReadBlobSQL(parts.query, blob, blobSize); });
    Check(blob != nullptr || blobSize == 0, "ReadBlobSQL gave a size without bytes");
    delete[] blob;

    std::list<TAVO::_SResultRowWithBlob> records;
    RunAllowingPolicyExceptions([&] { db.ReadBlobSQL(parts.query, records); });
    ReleaseAll(records);

    // The streamed read: as many cells as the statement names columns, each
    // read to its terminator (the sanitizers catch one that is missing).
    RunAllowingPolicyExceptions([&] {
        db.ForEachRow(parts.query, {}, [&db](const std::vector<const wchar_t*>& cells) {
            Check(cells.size() == db.GetColumnNames().size(), "ForEachRow gave cells without names");
            for (const wchar_t* cell : cells) {
                while (cell != nullptr && *cell != L'\0')
                    ++cell;
            }
            return true;
        });
    });

    db.DisconnectDB();
    return 0;
}
