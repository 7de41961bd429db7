// ForEachRow: one statement, its parameters bound, each row handed to the
// host's visitor as it arrives. The cells are borrowed from the buffers of
// the call's nesting depth, reused from row to row and call to call, and the
// statement from the connection's cache: a repeated call allocates nothing
// and compiles nothing.
#include "core/FailurePolicy.h"
#include "core/TAVODBConnection.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace {

// True when |tail| holds nothing but blanks, semicolons and comments, as
// SQLite reads them.
bool IsEmptyTail(const char* p)
{
    for (;;) {
        switch (*p) {
        case '\0':
            return true;
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case ';':
            ++p;
            break;
        case '-':
            if (p[1] != '-')
                return false;
            while (*p != '\0' && *p != '\n')
                ++p;
            break;
        case '/':
            if (p[1] != '*')
                return false;
            p += 2;
            while (*p != '\0' && !(p[0] == '*' && p[1] == '/'))
                ++p;
            if (*p != '\0')
                p += 2;  // an unterminated comment runs to the end
            break;
        default:
            return false;
        }
    }
}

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

// The statement and the depth of one running call, given back by any road
// out of it: the kept statement reset with its bindings cleared, a statement
// of the call's own finalized.
struct CallScope
{
    CallScope(std::size_t& callDepth, tavodb::StatementCache& statements) : depth(callDepth), cache(statements)
    {
        ++depth;
    }
    ~CallScope()
    {
        if (kept != nullptr)
            cache.GiveBack(*kept);
        sqlite3_finalize(own);  // a null statement is a no-op
        --depth;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    std::size_t& depth;
    tavodb::StatementCache& cache;
    tavodb::CachedStatement* kept = nullptr;
    sqlite3_stmt* own = nullptr;
};

} // namespace

void CTAVODBConnection::Describe(tavodb::CachedStatement& entry)
{
    sqlite3_stmt* const statement = entry.statement;
    entry.columns = sqlite3_column_count(statement);
    entry.parameters = sqlite3_bind_parameter_count(statement);
    entry.compiles = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    entry.names.resize(static_cast<std::size_t>(entry.columns));
    for (int c = 0; c < entry.columns; ++c)
        entry.names[static_cast<std::size_t>(c)] = tavodb::ToWideString(sqlite3_column_name(statement, c));
    entry.namesId = ++m_nLastNamesId;
}

tavodb::RowBuffers& CTAVODBConnection::RowBuffersAt(std::size_t depth)
{
    while (m_vRowBuffers.size() <= depth)
        m_vRowBuffers.push_back(std::make_unique<tavodb::RowBuffers>());
    return *m_vRowBuffers[depth];
}

bool CTAVODBConnection::ForEachRow(const std::wstring& sql, const std::vector<const wchar_t*>& params,
                                   const CTAVODBOperation::RowVisitor& visit)
{
    m_lastError.Clear();
    // Refusals before the statement is known: it has no names.
    const auto refuseUnknown = [this, &sql](int code, std::wstring why) {
        ClearColumnNames();
        tavodb::ReportFailure(m_lastError, code, sql, std::move(why));
        return false;
    };
    if (m_pDB == nullptr)
        return refuseUnknown(SQLITE_MISUSE, std::wstring());

    sqlite3* const db = m_pDB;
    const std::uint64_t generation = m_nHandleGeneration;
    tavodb::RowBuffers& buffers = RowBuffersAt(m_nForEachDepth);
    CallScope scope(m_nForEachDepth, m_statements);

    // A kept statement was compiled from the very same text, so it needs no
    // checks; a new one is kept once it passes them. The cache may have no
    // room: then the statement is the call's own.
    std::optional<tavodb::CachedStatement> unkept;
    tavodb::CachedStatement* entry = m_statements.Acquire(sql);
    if (entry != nullptr) {
        scope.kept = entry;
    } else {
        if (tavodb::HoldsNul(sql))
            return refuseUnknown(SQLITE_MISUSE, tavodb::NulRefusal(sql));
        const char* text = ConvertToUTF8(sql.c_str());
        if (text == nullptr)
            throw std::bad_alloc();
        const char* tail = nullptr;
        const int prepared = sqlite3_prepare_v2(db, text, -1, &scope.own, &tail);
        if (prepared != SQLITE_OK)
            return refuseUnknown(prepared, tavodb::ConvertErrorMsg(sqlite3_errmsg(db)));
        if (scope.own == nullptr)
            return refuseUnknown(SQLITE_MISUSE, L"the SQL text holds no statement");
        if (tail != nullptr && !IsEmptyTail(tail))
            return refuseUnknown(SQLITE_MISUSE,
                                 L"the SQL text holds more than one statement; ForEachRow runs exactly one");
        entry = m_statements.Keep(sql, scope.own);
        if (entry != nullptr) {
            scope.kept = entry;
            scope.own = nullptr;
        } else {
            entry = &unkept.emplace();
            entry->statement = scope.own;
        }
        Describe(*entry);
    }
    sqlite3_stmt* const statement = entry->statement;

    // The names are this call's from here on; whatever the visitor calls may
    // replace them, and every road out of the call puts them back.
    ShowNames(*entry);
    const auto refuse = [this, &sql, entry](int code, std::wstring why) {
        ShowNames(*entry);
        tavodb::ReportFailure(m_lastError, code, sql, std::move(why));
        return false;
    };
    const auto fail = [db, &refuse](int code) { return refuse(code, tavodb::ConvertErrorMsg(sqlite3_errmsg(db))); };

    if (static_cast<std::size_t>(entry->parameters) != params.size())
        return refuse(SQLITE_RANGE, std::to_wstring(params.size()) + L" parameters given; the statement takes " +
                                        std::to_wstring(entry->parameters));
    EncodeParameters(params, buffers);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        int bound;
        if (params[i] == nullptr) {
            bound = sqlite3_bind_null(statement, index);
        } else {
            const std::size_t start = buffers.parameterOffsets[i];
            const std::size_t bytes = buffers.parameterOffsets[i + 1] - start - 1;  // without the terminator
            if (bytes > static_cast<std::size_t>(INT_MAX))
                return refuse(SQLITE_TOOBIG, L"string or blob too big");
            bound = sqlite3_bind_text(statement, index, buffers.parameterText.data() + start,
                                      static_cast<int>(bytes), SQLITE_STATIC);
        }
        if (bound != SQLITE_OK)
            return fail(bound);
    }
    if (entry->columns > 0 && !visit)
        return refuse(SQLITE_MISUSE, L"the statement yields rows, and there is no visitor for them");

    // A schema change (also an attach or detach) since the statement was
    // kept makes SQLite compile it anew in its first step; its columns may
    // then differ.
    const auto sizeCells = [&buffers, entry] {
        buffers.cells.resize(static_cast<std::size_t>(entry->columns));
        buffers.offsets.resize(static_cast<std::size_t>(entry->columns));
    };
    sizeCells();
    bool first = true;
    for (;;) {
        const int step = sqlite3_step(statement);
        if (first) {
            first = false;
            if (sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0) != entry->compiles) {
                Describe(*entry);
                sizeCells();
                ShowNames(*entry);
                if (entry->columns > 0 && !visit)
                    return refuse(SQLITE_MISUSE, L"the statement yields rows, and there is no visitor for them");
            }
        }
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return fail(step);
        if (!DecodeRow(statement, entry->columns, buffers))
            return refuse(SQLITE_NOMEM, L"out of memory");
        const bool more = visit(buffers.cells);
        if (m_nHandleGeneration != generation)
            return refuse(SQLITE_MISUSE, L"the database was closed during the statement");
        if (!more)
            break;  // the host has what it wanted
    }
    ShowNames(*entry);
    m_lastError.Clear();
    return true;
}
