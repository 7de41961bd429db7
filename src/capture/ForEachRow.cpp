// ForEachRow: one statement, its parameters bound, each row handed to the
// host's visitor as it arrives. The cells are borrowed from one buffer of the
// connection's, reused from row to row: nothing is allocated per row or cell.
#include "blob/Statement.h"
#include "core/ErrorOffset.h"
#include "core/FailurePolicy.h"
#include "core/TAVODBConnection.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <climits>
#include <new>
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

} // namespace

bool CTAVODBConnection::ForEachRow(const std::wstring& sql, const std::vector<const wchar_t*>& params,
                                   const CTAVODBOperation::RowVisitor& visit)
{
    m_lastError.Clear();
    m_vColumnNames.clear();
    if (m_pDB == nullptr) {
        tavodb::ReportExecFailure(m_lastError, SQLITE_MISUSE, sql, nullptr);
        return false;
    }
    const auto fail = [this, &sql](int code, int offset = -1) {
        tavodb::ReportFailure(m_lastError, code, sql, tavodb::ConvertErrorMsg(sqlite3_errmsg(m_pDB)), offset);
        return false;
    };
    const auto refuse = [this, &sql](int code, std::wstring why, int offset = -1) {
        tavodb::ReportFailure(m_lastError, code, sql, std::move(why), offset);
        return false;
    };

    if (tavodb::HoldsNul(sql))
        return refuse(SQLITE_MISUSE, tavodb::NulRefusal(sql), tavodb::NulPosition(sql));
    const char* text = ConvertToUTF8(sql.c_str());
    if (text == nullptr)
        throw std::bad_alloc();
    // The parameters' UTF-8 forms are bound in place, so they outlive the
    // statement: declared before it, released after it is finalized.
    std::vector<std::string> utf8Params(params.size());
    tavodb::Statement statement;
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v2(m_pDB, text, -1, statement.Out(), &tail);
    if (prepared != SQLITE_OK)
        return fail(prepared, tavodb::PrepareErrorPosition(m_pDB, text));
    if (statement.Get() == nullptr)
        return refuse(SQLITE_MISUSE, L"the SQL text holds no statement");
    if (tail != nullptr && !IsEmptyTail(tail))
        return refuse(SQLITE_MISUSE, L"the SQL text holds more than one statement; ForEachRow runs exactly one");
    const int columns = sqlite3_column_count(statement.Get());
    SetColumnNames(statement.Get());

    const int wanted = sqlite3_bind_parameter_count(statement.Get());
    if (static_cast<std::size_t>(wanted) != params.size())
        return refuse(SQLITE_RANGE, std::to_wstring(params.size()) + L" parameters given; the statement takes " +
                                        std::to_wstring(wanted));
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        int bound;
        if (params[i] == nullptr) {
            bound = sqlite3_bind_null(statement.Get(), index);
        } else {
            std::string& utf8 = utf8Params[i];
            utf8.resize(tavodb::platform::Utf8Size(params[i]));
            tavodb::platform::EncodeUtf8(params[i], utf8.data(), utf8.size());
            utf8.pop_back();  // the terminator; std::string keeps its own
            if (utf8.size() > static_cast<std::size_t>(INT_MAX))
                return refuse(SQLITE_TOOBIG, L"string or blob too big");
            bound = sqlite3_bind_text(statement.Get(), index, utf8.data(), static_cast<int>(utf8.size()),
                                      SQLITE_STATIC);
        }
        if (bound != SQLITE_OK)
            return fail(bound);
    }
    if (columns > 0 && !visit)
        return refuse(SQLITE_MISUSE, L"the statement yields rows, and there is no visitor for them");

    m_vRowCells.resize(static_cast<std::size_t>(columns));
    m_vRowOffsets.resize(static_cast<std::size_t>(columns));
    for (;;) {
        const int step = sqlite3_step(statement.Get());
        if (step == SQLITE_DONE)
            return true;
        if (step != SQLITE_ROW)
            return fail(step);
        if (!DecodeRow(statement.Get(), columns))
            return refuse(SQLITE_NOMEM, L"out of memory");
        if (!visit(m_vRowCells))
            return true;  // the host has what it wanted
    }
}

bool CTAVODBConnection::DecodeRow(sqlite3_stmt* statement, int columns)
{
    // Each value is decoded behind the previous one; the buffer only grows,
    // so the pointers are taken once the whole row is in.
    std::size_t used = 0;
    for (int c = 0; c < columns; ++c) {
        const auto column = static_cast<std::size_t>(c);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        if (text == nullptr) {
            // NULL, or a value that SQLite had no memory to render as text.
            if (sqlite3_column_type(statement, c) != SQLITE_NULL)
                return false;
            m_vRowOffsets[column] = kNull;
            continue;
        }
        const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
        // Every byte decodes to at most one wide character.
        if (m_vRowText.size() < used + bytes + 1)
            m_vRowText.resize(used + bytes + 1 + (used + bytes + 1) / 2);
        m_vRowOffsets[column] = used;
        used += tavodb::platform::DecodeUtf8Bytes(text, bytes, m_vRowText.data() + used) + 1;
    }
    const wchar_t* base = m_vRowText.data();
    for (std::size_t column = 0; column < static_cast<std::size_t>(columns); ++column)
        m_vRowCells[column] = m_vRowOffsets[column] == kNull ? nullptr : base + m_vRowOffsets[column];
    return true;
}
