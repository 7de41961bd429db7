// ForEachRow: every parameter bound as text, every value handed on as text,
// through the connection's shared statement road (RunStatement). The cells
// are borrowed from the buffers of the call's nesting depth, reused from row
// to row and call to call: a repeated call allocates nothing.
#include "capture/StatementRun.h"
#include "core/TAVODBConnection.h"
#include "platform/platform.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const std::size_t kNull = static_cast<std::size_t>(-1);

// The cells of the current row of |statement| decoded into |buffers|: the
// text of each behind the previous one, and one pointer each (null for NULL)
// in buffers.cells. False when SQLite could not render a value as text (out
// of memory).
bool DecodeRow(sqlite3_stmt* statement, int columns, tavodb::RowBuffers& buffers)
{
    // The text buffer only grows, so the pointers are taken once the whole
    // row is in.
    std::size_t used = 0;
    for (int c = 0; c < columns; ++c) {
        const auto column = static_cast<std::size_t>(c);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        if (text == nullptr) {
            // NULL, or a value that SQLite had no memory to render as text.
            if (sqlite3_column_type(statement, c) != SQLITE_NULL)
                return false;
            buffers.offsets[column] = kNull;
            continue;
        }
        // A cell ends at its first zero byte, as the host reads it; strlen
        // finds it faster than sqlite3_column_bytes, which locks the
        // connection once more for every value.
        const std::size_t bytes = std::strlen(text);
        // Every byte decodes to at most one wide character.
        if (buffers.text.size() < used + bytes + 1)
            buffers.text.resize(used + bytes + 1 + (used + bytes + 1) / 2);
        buffers.offsets[column] = used;
        used += tavodb::platform::DecodeUtf8Bytes(text, bytes, buffers.text.data() + used) + 1;
    }
    const wchar_t* base = buffers.text.data();
    for (std::size_t column = 0; column < static_cast<std::size_t>(columns); ++column)
        buffers.cells[column] = buffers.offsets[column] == kNull ? nullptr : base + buffers.offsets[column];
    return true;
}

// Writes |text| as UTF-8, with its terminator, into |out| from |at| on,
// growing |out| as needed; returns where it ends.
std::size_t AppendUtf8(const wchar_t* text, std::vector<char>& out, std::size_t at)
{
    // Most parameters are short keys in ASCII: copied in the one pass that
    // finds their end.
    constexpr std::size_t kShort = 64;
    if (out.size() < at + kShort + 1)
        out.resize(at + kShort + 1);
    for (std::size_t i = 0; i <= kShort; ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c == 0) {
            out[at + i] = '\0';
            return at + i + 1;
        }
        if (c >= 0x80 || i == kShort)
            break;
        out[at + i] = static_cast<char>(c);
    }
    // Longer or wider text: the codec, from the start.
    const std::size_t size = tavodb::platform::Utf8Size(text);
    if (out.size() < at + size)
        out.resize(at + size);
    tavodb::platform::EncodeUtf8(text, out.data() + at, size);
    return at + size;
}

// The UTF-8 forms of |params| in |buffers|, one after another, each with its
// terminator; parameter i spans parameterOffsets[i] .. [i + 1] (nothing for
// NULL). They are bound in place, so all are encoded before the first is bound.
void EncodeParameters(const std::vector<const wchar_t*>& params, tavodb::RowBuffers& buffers)
{
    std::size_t used = 0;
    buffers.parameterOffsets.resize(params.size() + 1);
    for (std::size_t i = 0; i < params.size(); ++i) {
        buffers.parameterOffsets[i] = used;
        if (params[i] != nullptr)
            used = AppendUtf8(params[i], buffers.parameterText, used);
    }
    buffers.parameterOffsets[params.size()] = used;
}

class TextRun final : public tavodb::StatementRun
{
public:
    TextRun(const std::vector<const wchar_t*>& params, const CTAVODBOperation::RowVisitor& visit)
        : m_params(params), m_visit(visit)
    {
    }

    std::size_t ParameterCount() const override { return m_params.size(); }

    int Bind(sqlite3_stmt* statement, tavodb::RowBuffers& buffers, Refusal& refusal) override
    {
        EncodeParameters(m_params, buffers);
        for (std::size_t i = 0; i < m_params.size(); ++i) {
            const int bound = m_params[i] == nullptr ? sqlite3_bind_null(statement, static_cast<int>(i) + 1)
                                                     : BindEncodedText(statement, i, buffers, refusal);
            if (bound != SQLITE_OK || refusal.code != 0)
                return bound;
        }
        return SQLITE_OK;
    }

    bool HasVisitor() const override { return static_cast<bool>(m_visit); }
    bool Decode(sqlite3_stmt* statement, int columns, tavodb::RowBuffers& buffers) override
    {
        return DecodeRow(statement, columns, buffers);
    }
    bool Visit(const tavodb::RowBuffers& buffers) override { return m_visit(buffers.cells); }

private:
    const std::vector<const wchar_t*>& m_params;
    const CTAVODBOperation::RowVisitor& m_visit;
};

} // namespace

bool CTAVODBConnection::ForEachRow(const std::wstring& sql, const std::vector<const wchar_t*>& params,
                                   const CTAVODBOperation::RowVisitor& visit)
{
    TextRun run(params, visit);
    return RunStatement(sql, run);
}
