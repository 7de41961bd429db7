// ForEachTypedRow: each parameter bound with its own type, each value handed
// on with SQLite's type for it, through the connection's shared statement
// road (RunStatement). Texts are decoded into the buffers of the call's
// nesting depth; blobs are lent straight from SQLite, valid until the next
// step: nothing is allocated per row or cell.
#include "capture/StatementRun.h"
#include "core/TAVODBConnection.h"
#include "platform/platform.h"

#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// What an empty blob's bytes point at, so that a blob's bytes are never null.
const unsigned char kNoBytes[1] = {0};

// Writes exactly |text|'s |length| characters as UTF-8, NULs included, into
// |out| from |at| on, then a terminator; returns where the terminator ends.
// Nothing beyond text[length - 1] is read: a host may point a Value into
// the middle of a buffer of its own, terminated or not.
std::size_t AppendText(const wchar_t* text, std::size_t length, std::vector<char>& out, std::size_t at)
{
    const std::size_t bytes = tavodb::platform::Utf8Length(text, length);
    if (out.size() < at + bytes + 1)
        out.resize(at + bytes + 1);
    tavodb::platform::EncodeUtf8Length(text, length, out.data() + at, bytes);
    return at + bytes + 1;
}

// SQLite's own conversion of a real to an integer: toward zero, saturated.
long long TruncateReal(double value)
{
    if (value <= static_cast<double>(LLONG_MIN))
        return LLONG_MIN;
    if (value >= static_cast<double>(LLONG_MAX))
        return LLONG_MAX;
    return static_cast<long long>(value);
}

// |value| in decimal, as SQLite writes an integer, from |out| on with a
// terminator; returns the number of characters.
std::size_t FormatInteger(long long value, wchar_t* out)
{
    wchar_t digits[24];
    std::size_t count = 0;
    auto magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (value < 0)
        out[length++] = L'-';
    while (count > 0)
        out[length++] = digits[--count];
    out[length] = L'\0';
    return length;
}

class TypedRun final : public tavodb::StatementRun
{
public:
    TypedRun(const std::vector<TAVO::Value>& params, const CTAVODBOperation::TypedRowVisitor& visit)
        : m_params(params), m_visit(visit)
    {
    }

    std::size_t ParameterCount() const override { return m_params.size(); }

    int Bind(sqlite3_stmt* statement, tavodb::RowBuffers& buffers, Refusal& refusal) override
    {
        // The texts' UTF-8 forms first, all of them: they are bound in place.
        std::size_t used = 0;
        buffers.parameterOffsets.resize(m_params.size() + 1);
        for (std::size_t i = 0; i < m_params.size(); ++i) {
            buffers.parameterOffsets[i] = used;
            const TAVO::Value& value = m_params[i];
            if (value.type == TAVO::ValueType::Text && value.text != nullptr)
                used = AppendText(value.text, value.length, buffers.parameterText, used);
        }
        buffers.parameterOffsets[m_params.size()] = used;

        for (std::size_t i = 0; i < m_params.size(); ++i) {
            const TAVO::Value& value = m_params[i];
            const int index = static_cast<int>(i) + 1;
            int bound = SQLITE_OK;
            switch (value.type) {
            case TAVO::ValueType::Integer:
                bound = sqlite3_bind_int64(statement, index, value.integer);
                break;
            case TAVO::ValueType::Real:
                // SQLite keeps no NaN: it stores NULL for one.
                bound = std::isnan(value.real) ? sqlite3_bind_null(statement, index)
                                               : sqlite3_bind_double(statement, index, value.real);
                break;
            case TAVO::ValueType::Text:
                bound = value.text == nullptr ? sqlite3_bind_null(statement, index)
                                              : BindEncodedText(statement, i, buffers, refusal);
                break;
            case TAVO::ValueType::Blob:
                if (value.size > static_cast<unsigned int>(INT_MAX)) {
                    refusal = {SQLITE_TOOBIG, L"string or blob too big"};
                    return SQLITE_OK;
                }
                // A null pointer binds NULL, whatever the size.
                bound = sqlite3_bind_blob(statement, index, value.bytes, static_cast<int>(value.size), SQLITE_STATIC);
                break;
            case TAVO::ValueType::Null:
            default:
                bound = sqlite3_bind_null(statement, index);
                break;
            }
            if (bound != SQLITE_OK || refusal.code != 0)
                return bound;
        }
        return SQLITE_OK;
    }

    bool HasVisitor() const override { return static_cast<bool>(m_visit); }

    bool Decode(sqlite3_stmt* statement, int columns, tavodb::RowBuffers& buffers) override
    {
        // Texts go one behind the other into buffers.text, which only grows;
        // their pointers are taken once the whole row is in.
        std::size_t used = 0;
        const auto room = [&buffers, &used](std::size_t characters) {
            if (buffers.text.size() < used + characters + 1)
                buffers.text.resize(used + characters + 1 + (used + characters + 1) / 2);
            return buffers.text.data() + used;
        };
        for (int c = 0; c < columns; ++c) {
            const auto column = static_cast<std::size_t>(c);
            TAVO::Cell& cell = buffers.typedCells[column];
            cell = TAVO::Cell{TAVO::ValueType::Null, 0, 0.0, nullptr, nullptr, 0};
            buffers.offsets[column] = used;
            // The type first: it is SQLite's only until a value is converted.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER: {
                cell.type = TAVO::ValueType::Integer;
                cell.integer = sqlite3_column_int64(statement, c);
                cell.real = static_cast<double>(cell.integer);
                used += FormatInteger(cell.integer, room(21)) + 1;
                break;
            }
            case SQLITE_FLOAT: {
                cell.type = TAVO::ValueType::Real;
                cell.real = sqlite3_column_double(statement, c);
                cell.integer = TruncateReal(cell.real);
                // SQLite's own rendering, as ForEachRow gives it.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                if (text == nullptr)
                    return false;
                const std::size_t bytes = std::strlen(text);
                used += tavodb::platform::DecodeUtf8Bytes(text, bytes, room(bytes)) + 1;
                break;
            }
            case SQLITE_TEXT: {
                cell.type = TAVO::ValueType::Text;
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                if (text == nullptr)
                    return false;
                const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
                const std::size_t length = tavodb::platform::DecodeUtf8Bytes(text, bytes, room(bytes));
                cell.size = static_cast<unsigned int>(length);  // at most the byte count, below 2^31
                used += length + 1;
                break;
            }
            case SQLITE_BLOB: {
                cell.type = TAVO::ValueType::Blob;
                const void* bytes = sqlite3_column_blob(statement, c);
                const int size = sqlite3_column_bytes(statement, c);
                if (bytes == nullptr && size > 0)
                    return false;
                cell.bytes = bytes != nullptr ? static_cast<const unsigned char*>(bytes) : kNoBytes;
                cell.size = static_cast<unsigned int>(size);
                break;
            }
            default:
                break;
            }
        }
        const wchar_t* base = buffers.text.data();
        for (std::size_t column = 0; column < static_cast<std::size_t>(columns); ++column) {
            TAVO::Cell& cell = buffers.typedCells[column];
            if (cell.type != TAVO::ValueType::Null && cell.type != TAVO::ValueType::Blob)
                cell.text = base + buffers.offsets[column];
        }
        return true;
    }

    bool Visit(const tavodb::RowBuffers& buffers) override { return m_visit(buffers.typedCells); }

private:
    const std::vector<TAVO::Value>& m_params;
    const CTAVODBOperation::TypedRowVisitor& m_visit;
};

} // namespace

bool CTAVODBConnection::ForEachTypedRow(const std::wstring& sql, const std::vector<TAVO::Value>& params,
                                        const CTAVODBOperation::TypedRowVisitor& visit)
{
    TypedRun run(params, visit);
    return RunStatement(sql, run);
}
