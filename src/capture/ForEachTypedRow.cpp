// ForEachTypedRow: each parameter bound with its own type, each value handed
// on with SQLite's type for it, through the connection's shared statement
// road (RunStatement). Each value becomes a cell through ReadCell: texts
// decoded into the buffers of the call's nesting depth, blobs lent straight
// from SQLite, valid until the next step. Nothing is allocated per row or
// cell.
#include "capture/StatementRun.h"
#include "capture/ValueCell.h"
#include "core/TAVODBConnection.h"
#include "platform/platform.h"

#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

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

class TypedRun final : public tavodb::StatementRun
{
public:
    TypedRun(const TAVO::Value* params, std::size_t count, const CTAVODBOperation::TypedRowVisitor& visit)
        : m_params(params), m_count(count), m_visit(visit)
    {
    }

    std::size_t ParameterCount() const override { return m_count; }

    int Bind(sqlite3_stmt* statement, tavodb::RowBuffers& buffers, Refusal& refusal) override
    {
        // The texts' UTF-8 forms are bound in place, so their buffer must not
        // move once the first is bound: its room is made first. Short texts
        // get room for their longest form and are encoded as they are bound,
        // in one pass; when that room would be large, each text is measured
        // first and gets exactly its size.
        std::size_t room = 0;
        for (std::size_t i = 0; i < m_count; ++i) {
            const TAVO::Value& value = m_params[i];
            if (value.type == TAVO::ValueType::Text && value.text != nullptr) {
                if (value.length > kBoundedRoom)
                    return BindMeasured(statement, buffers, refusal);
                room += value.length * tavodb::platform::kMostUtf8BytesPerWide + 1;
                if (room > kBoundedRoom)
                    return BindMeasured(statement, buffers, refusal);
            }
        }
        if (buffers.parameterText.size() < room)
            buffers.parameterText.resize(room);
        char* const text = buffers.parameterText.data();
        std::size_t used = 0;
        for (std::size_t i = 0; i < m_count; ++i) {
            const TAVO::Value& value = m_params[i];
            const int index = static_cast<int>(i) + 1;
            int bound = SQLITE_OK;
            if (value.type == TAVO::ValueType::Text && value.text != nullptr) {
                const std::size_t bytes = tavodb::platform::EncodeUtf8Bounded(value.text, value.length, text + used);
                bound = sqlite3_bind_text(statement, index, text + used, static_cast<int>(bytes), SQLITE_STATIC);
                used += bytes + 1;
            } else {
                bound = BindOther(statement, index, value, refusal);
            }
            if (bound != SQLITE_OK || refusal.code != 0)
                return bound;
        }
        return SQLITE_OK;
    }

    bool HasVisitor() const override { return static_cast<bool>(m_visit); }

    bool Decode(sqlite3_stmt* statement, int columns, tavodb::RowBuffers& buffers) override
    {
        // Texts go one behind the other into buffers.text; their pointers
        // are taken once the whole row is in.
        tavodb::CellTexts texts(buffers.text);
        const auto count = static_cast<std::size_t>(columns);
        for (std::size_t c = 0; c < count; ++c) {
            if (!tavodb::ReadCell(sqlite3_column_value(statement, static_cast<int>(c)), buffers.typedCells[c], texts,
                                  buffers.offsets[c]))
                return false;
        }
        for (std::size_t c = 0; c < count; ++c) {
            TAVO::Cell& cell = buffers.typedCells[c];
            if (cell.type != TAVO::ValueType::Null && cell.type != TAVO::ValueType::Blob)
                cell.text = texts.At(buffers.offsets[c]);
        }
        return true;
    }

    bool Visit(const tavodb::RowBuffers& buffers) override { return m_visit(buffers.typedCells); }

private:
    // The most room the texts of one call get for their longest forms (4
    // bytes a character) to be encoded without being measured.
    static constexpr std::size_t kBoundedRoom = 64 * 1024;

    // Bind for parameters with a long text: every text measured and
    // encoded at its exact size first, then all bound.
    int BindMeasured(sqlite3_stmt* statement, tavodb::RowBuffers& buffers, Refusal& refusal)
    {
        std::size_t used = 0;
        buffers.parameterOffsets.resize(m_count + 1);
        for (std::size_t i = 0; i < m_count; ++i) {
            buffers.parameterOffsets[i] = used;
            const TAVO::Value& value = m_params[i];
            if (value.type == TAVO::ValueType::Text && value.text != nullptr)
                used = AppendText(value.text, value.length, buffers.parameterText, used);
        }
        buffers.parameterOffsets[m_count] = used;

        for (std::size_t i = 0; i < m_count; ++i) {
            const TAVO::Value& value = m_params[i];
            const int bound = value.type == TAVO::ValueType::Text && value.text != nullptr
                                  ? BindEncodedText(statement, i, buffers, refusal)
                                  : BindOther(statement, static_cast<int>(i) + 1, value, refusal);
            if (bound != SQLITE_OK || refusal.code != 0)
                return bound;
        }
        return SQLITE_OK;
    }

    // Binds a parameter that is not an encoded text: a number, a blob, NULL
    // (a text Value without text binds NULL).
    static int BindOther(sqlite3_stmt* statement, int index, const TAVO::Value& value, Refusal& refusal)
    {
        switch (value.type) {
        case TAVO::ValueType::Integer:
            return sqlite3_bind_int64(statement, index, value.integer);
        case TAVO::ValueType::Real:
            // SQLite keeps no NaN: it stores NULL for one.
            return std::isnan(value.real) ? sqlite3_bind_null(statement, index)
                                          : sqlite3_bind_double(statement, index, value.real);
        case TAVO::ValueType::Blob:
            if (value.size > static_cast<unsigned int>(INT_MAX)) {
                refusal = {SQLITE_TOOBIG, L"string or blob too big"};
                return SQLITE_OK;
            }
            // A null pointer binds NULL, whatever the size.
            return sqlite3_bind_blob(statement, index, value.bytes, static_cast<int>(value.size), SQLITE_STATIC);
        case TAVO::ValueType::Text:
        case TAVO::ValueType::Null:
        default:
            return sqlite3_bind_null(statement, index);
        }
    }

    const TAVO::Value* m_params;
    std::size_t m_count;
    const CTAVODBOperation::TypedRowVisitor& m_visit;
};

} // namespace

bool CTAVODBConnection::ForEachTypedRow(const std::wstring& sql, const TAVO::Value* params, std::size_t count,
                                        const CTAVODBOperation::TypedRowVisitor& visit)
{
    TypedRun run(params, count, visit);
    return RunStatement(sql, run);
}
