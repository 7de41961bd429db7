/*
 * Moves the rows of a finished read out of the database object into strings the caller owns, and
 * words its last failure, falling back to the numeric code when the message is empty.
 */
#include "Results.h"

#include "host_text.h"

#include <utility>

namespace tavosql {

namespace {

// The cells of a row as text, each released.
Row TakeCells(std::vector<wchar_t*>& cells)
{
    Row row;
    row.reserve(cells.size());
    for (wchar_t*& cell : cells) {
        row.emplace_back(cell != nullptr ? cell : L"");
        // The string above holds its own copy by now; nulling the pointer leaves no dangling one
        // in the container.
        delete[] cell;
        cell = nullptr;
    }
    cells.clear();
    return row;
}

} // namespace

std::vector<Row> TakeRows(CTAVODBOperation& db, bool map)
{
    std::vector<Row> rows;
    if (map) {
        auto& keyed = db.GetMapTableValues();
        for (auto& entry : keyed) {
            Row row = TakeCells(entry.second);
            // Key k with cells a and b becomes the row k, a, b.
            row.insert(row.begin(), entry.first);
            rows.push_back(std::move(row));
        }
        keyed.clear();
    } else {
        auto& table = db.GetTableValues();
        for (auto& cells : table)
            rows.push_back(TakeCells(cells));
        table.clear();
    }
    return rows;
}

std::string LastError(const CTAVODBOperation& db)
{
    const std::string message = tavo_host::ToUtf8(db.GetLastErrorMessage());
    if (!message.empty())
        return message;
    return "failed with code " + std::to_string(db.GetLastErrorCode());
}

} // namespace tavosql
