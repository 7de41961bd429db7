// The one road of ForEachRow and ForEachTypedRow: the statement compiled or
// taken from the cache, checked, bound and stepped, each row decoded and
// visited. Every road out of a call gives its statement back, and leaves
// the call's own outcome and column names, whatever its visitor called.
#include "capture/StatementRun.h"
#include "core/ErrorOffset.h"
#include "core/FailurePolicy.h"
#include "core/Statement.h"
#include "core/TAVODBConnection.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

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

// The statement and the depth of one running call, given back by any road
// out of it: the kept statement reset, a statement of the call's own
// finalized.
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

int tavodb::StatementRun::BindEncodedText(sqlite3_stmt* statement, std::size_t i, const RowBuffers& buffers,
                                           Refusal& refusal)
{
    const std::size_t start = buffers.parameterOffsets[i];
    const std::size_t bytes = buffers.parameterOffsets[i + 1] - start - 1;  // without the terminator
    if (bytes > static_cast<std::size_t>(INT_MAX)) {
        refusal = {SQLITE_TOOBIG, L"string or blob too big"};
        return SQLITE_OK;
    }
    return sqlite3_bind_text(statement, static_cast<int>(i) + 1, buffers.parameterText.data() + start,
                             static_cast<int>(bytes), SQLITE_STATIC);
}

bool CTAVODBConnection::Describe(tavodb::CachedStatement& entry)
{
    sqlite3_stmt* const statement = entry.statement;
    const int columns = sqlite3_column_count(statement);
    std::vector<std::wstring> names(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(statement, c);
        if (name == nullptr)
            return false;  // SQLite had no memory for it
        names[static_cast<std::size_t>(c)] = tavodb::ToWideString(name);
    }
    // Whole: from here on nothing can fail, so |entry| is never half described.
    entry.names.swap(names);
    entry.columns = columns;
    entry.parameters = sqlite3_bind_parameter_count(statement);
    entry.compiles = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    entry.namesId = ++m_nLastNamesId;
    return true;
}

tavodb::RowBuffers& CTAVODBConnection::RowBuffersAt(std::size_t depth)
{
    while (m_vRowBuffers.size() <= depth)
        m_vRowBuffers.push_back(std::make_unique<tavodb::RowBuffers>());
    return *m_vRowBuffers[depth];
}

bool CTAVODBConnection::RunStatement(const std::wstring& sql, tavodb::StatementRun& run)
{
    m_lastError.Clear();
    m_host.BeginStatement();
    // Refusals before the statement is known: it has no names.
    const auto refuseUnknown = [this, &sql](int code, std::wstring why, int offset = -1) {
        ClearColumnNames();
        tavodb::ReportFailure(m_lastError, code, sql, std::move(why), offset);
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
    tavodb::CachedStatement unkept;
    tavodb::CachedStatement* entry = m_statements.Acquire(sql);
    const bool reused = entry != nullptr;
    if (reused) {
        scope.kept = entry;
    } else {
        if (tavodb::HoldsNul(sql))
            return refuseUnknown(SQLITE_MISUSE, tavodb::NulRefusal(sql), tavodb::NulPosition(sql));
        const char* text = ConvertToUTF8(sql.c_str());
        if (text == nullptr)
            throw std::bad_alloc();
        const char* tail = nullptr;
        const int prepared = sqlite3_prepare_v2(db, text, -1, &scope.own, &tail);
        if (prepared != SQLITE_OK)
            return refuseUnknown(prepared, tavodb::ConvertErrorMsg(sqlite3_errmsg(db)),
                                 tavodb::PrepareErrorPosition(db, text));
        if (scope.own == nullptr)
            return refuseUnknown(SQLITE_MISUSE, L"the SQL text holds no statement");
        if (tail != nullptr && !IsEmptyTail(tail))
            return refuseUnknown(SQLITE_MISUSE,
                                 L"the SQL text holds more than one statement; ForEachRow runs exactly one");
        // Described first, kept once whole: a failure on the way (no memory)
        // leaves the statement the call's own, finalized as it ends.
        unkept.statement = scope.own;
        if (!Describe(unkept))
            return refuseUnknown(SQLITE_NOMEM, L"out of memory");
        entry = m_statements.Keep(sql, unkept);
        if (entry != nullptr) {
            scope.kept = entry;
            scope.own = nullptr;
        } else {
            entry = &unkept;
        }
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
    const auto fail = [this, db, generation, &refuse](int code) {
        // Closed by a host function meanwhile: the handle can tell no more.
        if (m_nHandleGeneration != generation)
            return refuse(SQLITE_MISUSE, L"the database was closed during the statement");
        // A host collation or progress handler that stopped the statement
        // gives its own reason.
        std::wstring hostMessage;
        if (m_host.TakeFailure(code, hostMessage))
            return refuse(code, std::move(hostMessage));
        return refuse(code, tavodb::ConvertErrorMsg(sqlite3_errmsg(db)));
    };
    // A kept statement that SQLite could not compile anew (what it reads is
    // gone: a column, a table, an attached database) fails as a compile of
    // the text fails, with the place in it and no names, and is kept no more.
    const auto failKept = [this, db, generation, &sql, &scope, &refuseUnknown, &refuse, &fail](int step) {
        // Closed, or stopped by a host callback: nothing to compile again.
        if (m_nHandleGeneration != generation || m_host.HasFailure())
            return fail(step);
        std::wstring why = tavodb::ConvertErrorMsg(sqlite3_errmsg(db));  // before another call replaces it
        const char* text = ConvertToUTF8(sql.c_str());
        if (text == nullptr)
            throw std::bad_alloc();
        tavodb::Statement fresh;
        const int prepared = sqlite3_prepare_v2(db, text, -1, fresh.Out(), nullptr);
        if (prepared == SQLITE_OK)
            return refuse(step, std::move(why));  // a failure of the run, not of the compile
        // What the compile said, taken before the finalize clears it.
        std::wstring compileWhy = tavodb::ConvertErrorMsg(sqlite3_errmsg(db));
        const int position = tavodb::PrepareErrorPosition(db, text);
        m_statements.Drop(*scope.kept);
        scope.kept = nullptr;
        return refuseUnknown(prepared, std::move(compileWhy), position);
    };

    if (static_cast<std::size_t>(entry->parameters) != run.ParameterCount())
        return refuse(SQLITE_RANGE, std::to_wstring(run.ParameterCount()) + L" parameters given; the statement takes " +
                                        std::to_wstring(entry->parameters));
    tavodb::StatementRun::Refusal refusal;
    const int bound = run.Bind(statement, buffers, refusal);
    if (refusal.code != 0)
        return refuse(refusal.code, std::move(refusal.why));
    if (bound != SQLITE_OK)
        return fail(bound);
    if (entry->columns > 0 && !run.HasVisitor())
        return refuse(SQLITE_MISUSE, L"the statement yields rows, and there is no visitor for them");

    // A schema change (also an attach or detach) since the statement was
    // kept makes SQLite compile it anew in its first step; its columns may
    // then differ.
    const auto sizeCells = [&buffers, entry] {
        buffers.cells.resize(static_cast<std::size_t>(entry->columns));
        buffers.typedCells.resize(static_cast<std::size_t>(entry->columns));
        buffers.offsets.resize(static_cast<std::size_t>(entry->columns));
    };
    sizeCells();
    bool first = true;
    std::size_t rows = 0;
    for (;;) {
        const int step = sqlite3_step(statement);
        if (first) {
            first = false;
            if (sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0) != entry->compiles) {
                // The old names are not this statement's any more; until the
                // new ones are whole (Describe may raise), none are shown. A
                // failed describe leaves the entry as it was, so the next
                // call describes it again.
                ClearColumnNames();
                if (!Describe(*entry))
                    return refuseUnknown(SQLITE_NOMEM, L"out of memory");
                sizeCells();
                ShowNames(*entry);
                if (entry->columns > 0 && !run.HasVisitor())
                    return refuse(SQLITE_MISUSE, L"the statement yields rows, and there is no visitor for them");
            }
        }
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW) {
            if (reused && (step == SQLITE_ERROR || step == SQLITE_SCHEMA) && rows == 0)
                return failKept(step);
            return fail(step);
        }
        ++rows;
        if (!run.Decode(statement, entry->columns, buffers))
            return refuse(SQLITE_NOMEM, L"out of memory");
        const bool more = run.Visit(buffers);
        if (m_nHandleGeneration != generation)
            return refuse(SQLITE_MISUSE, L"the database was closed during the statement");
        if (!more)
            break;  // the host has what it wanted
    }
    if (m_host.HasFailure())
        return fail(SQLITE_ERROR);  // it ran to its end before it could stop
    ShowNames(*entry);
    m_lastError.Clear();
    return true;
}
