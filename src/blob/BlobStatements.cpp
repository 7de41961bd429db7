// Blobs between the host's memory and the database, through prepared
// statements. These operations report by their result alone: they write no
// log entry and raise no CTAVODBException.
#include "capture/RowCallbacks.h"
#include "core/FailurePolicy.h"
#include "core/Statement.h"
#include "core/TAVODBConnection.h"

#include <climits>
#include <cstring>
#include <memory>

namespace {

// A new[] array of exactly the bytes of column |column|; never null.
unsigned char* CopyBlobColumn(sqlite3_stmt* statement, int column, unsigned int& size)
{
    const void* bytes = sqlite3_column_blob(statement, column);
    const int count = sqlite3_column_bytes(statement, column);  // 0 .. INT_MAX: fits size_t and unsigned int
    auto* copy = new unsigned char[static_cast<std::size_t>(count)];
    if (count > 0)
        std::memcpy(copy, bytes, static_cast<std::size_t>(count));
    size = static_cast<unsigned int>(count);
    return copy;
}

} // namespace

namespace tavodb {

// Compiles the first statement of |sql| into |statement|; false when there is
// no database, the text cannot be converted, or it holds no statement.
bool PrepareFirstStatement(CTAVODBConnection& connection, const std::wstring& sql, Statement& statement)
{
    connection.Error().Clear();
    if (connection.Handle() == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"no database is open");
    if (HoldsNul(sql)) {
        connection.Error().Set(SQLITE_MISUSE, NulRefusal(sql), NulPosition(sql));
        return false;
    }
    const char* text = connection.ConvertToUTF8(sql.c_str());
    if (text == nullptr)
        return connection.Fail(SQLITE_NOMEM, L"out of memory");
    const int code = sqlite3_prepare_v2(connection.Handle(), text, -1, statement.Out(), nullptr);
    if (code != SQLITE_OK)
        return connection.FailWithSQLiteMessage(code, text);
    if (statement.Get() == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"the SQL text holds no statement");
    return true;
}

// The result of a statement stepped to its end: true for done, otherwise
// false with the reason kept as the last error.
bool FinishStep(CTAVODBConnection& connection, int step)
{
    if (step == SQLITE_DONE)
        return true;
    if (step == SQLITE_ROW)
        return connection.Fail(SQLITE_ROW, L"the statement yielded a row where none was expected");
    return connection.FailWithSQLiteMessage(step);
}

} // namespace tavodb

bool CTAVODBConnection::SaveBlobSQL(const std::wstring& sql, const unsigned char* data, unsigned int size)
{
    // SQLite's byte count is a signed 32-bit number.
    if (size > static_cast<unsigned int>(INT_MAX))
        return Fail(SQLITE_TOOBIG, L"the blob is too large: SQLite binds at most 2147483647 bytes");
    tavodb::Statement statement;
    if (!tavodb::PrepareFirstStatement(*this, sql, statement))
        return false;
    // Bound in place: the caller's bytes stay valid until this returns.
    const int bound = sqlite3_bind_blob(statement.Get(), 1, data, static_cast<int>(size), SQLITE_STATIC);
    if (bound != SQLITE_OK)
        return FailWithSQLiteMessage(bound);
    return tavodb::FinishStep(*this, sqlite3_step(statement.Get()));
}

bool CTAVODBConnection::ReadBlobSQL(const std::wstring& sql, unsigned char*& data, unsigned int& size)
{
    tavodb::Statement statement;
    if (!tavodb::PrepareFirstStatement(*this, sql, statement))
        return false;
    unsigned char* made = nullptr;  // the array of the latest row, made by this call
    int step;
    while ((step = sqlite3_step(statement.Get())) == SQLITE_ROW) {
        unsigned int count = 0;
        unsigned char* copy = CopyBlobColumn(statement.Get(), 0, count);
        delete[] made;
        made = copy;
        data = copy;
        size = count;
    }
    return tavodb::FinishStep(*this, step);
}

bool CTAVODBConnection::ReadBlobSQL(const std::wstring& sql, std::list<TAVO::_SResultRowWithBlob>& rows)
{
    rows.clear();  // the records' arrays and cells are the host's
    ClearColumnNames();
    tavodb::Statement statement;
    if (!tavodb::PrepareFirstStatement(*this, sql, statement))
        return false;
    int step = sqlite3_step(statement.Get());
    const int columns = sqlite3_column_count(statement.Get());
    if (step == SQLITE_ROW)
        SetColumnNames(statement.Get());
    while (step == SQLITE_ROW) {
        TAVO::_SResultRowWithBlob record;
        try {
            record.pBlob = CopyBlobColumn(statement.Get(), 0, record.nBlobSize);
            if (columns > 1)
                record.vRow.reserve(static_cast<std::size_t>(columns - 1));
            for (int c = 1; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.Get(), c));
                record.vRow.push_back(tavodb::MakeCell(text));
            }
            rows.push_back(std::move(record));
        } catch (...) {
            // Nothing of a record that never reached the list is the host's.
            delete[] record.pBlob;
            for (wchar_t* cell : record.vRow)
                delete[] cell;
            throw;
        }
        step = sqlite3_step(statement.Get());
    }
    return tavodb::FinishStep(*this, step);
}
