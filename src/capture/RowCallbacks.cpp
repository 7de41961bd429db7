#include "capture/RowCallbacks.h"

#include "core/TAVODBConnection.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <utility>

namespace tavodb {

wchar_t* MakeCell(const char* value)
{
    return value != nullptr ? CopyToWide(value) : MakeEmptyCell();
}

namespace {

// Builds the row of columns |first| .. |columns|-1 and hands it to |store|.
// Cells of a row that never reached its container are released again, so a
// failure part-way loses nothing that the host could not release.
template <class Store>
int CaptureRow(void* context, int columns, char** values, char** names, int first, Store store) noexcept
{
    auto* exec = static_cast<ExecContext*>(context);
    // With empty-result callbacks on, a query without rows calls back with
    // its column count but no values: there is no row to add.
    if (columns > 0 && values == nullptr)
        return 0;
    ResultRow row;
    try {
        // The first row of each statement brings the names of its columns.
        if (exec->connection->TakeStatementStart())
            exec->connection->SetColumnNames(columns, names);
        if (columns > first)
            row.reserve(static_cast<std::size_t>(columns - first));
        for (int i = first; i < columns; ++i)
            row.push_back(MakeCell(values[i]));
        store(*exec->connection, std::move(row));
        return 0;
    } catch (...) {
        for (wchar_t* cell : row)
            delete[] cell;
        exec->failure = std::current_exception();
        return 1;
    }
}

} // namespace

int TableRowCallback(void* context, int columns, char** values, char** names)
{
    return CaptureRow(context, columns, values, names, 0, [](CTAVODBConnection& connection, ResultRow&& row) {
        connection.Table().push_back(std::move(row));
    });
}

int ListRowCallback(void* context, int columns, char** values, char** names)
{
    return CaptureRow(context, columns, values, names, 0, [](CTAVODBConnection& connection, ResultRow&& row) {
        connection.List().push_back(std::move(row));
    });
}

int MapRowCallback(void* context, int columns, char** values, char** names)
{
    const char* first = columns > 0 && values != nullptr ? values[0] : nullptr;
    return CaptureRow(context, columns, values, names, 1, [first](CTAVODBConnection& connection, ResultRow&& row) {
        std::wstring key;
        if (first != nullptr) {
            key.resize(platform::WideSize(first));
            platform::DecodeUtf8(first, key.data(), key.size());
            key.pop_back();  // the decoded terminator
        }
        // Inserting before end() places an equal key after every entry that
        // already holds it, and costs one descent when the key sorts earlier.
        KeyedContainer& map = connection.Map();
        map.emplace_hint(map.end(), std::move(key), std::move(row));
    });
}

} // namespace tavodb
