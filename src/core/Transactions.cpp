// Transactions, and attaching and detaching further database files.
#include "core/FailurePolicy.h"
#include "core/OutOfMemory.h"
#include "core/TAVODBConnection.h"

#include "log/TAVODBLog.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <new>

namespace {

const char kBegin[] = "begin transaction;";
const char kRollback[] = "rollback transaction;";

} // namespace

// Reports |code|, the result of |statement|, as the transaction members do:
// with SQLite's |message| logged when there is one, with the code's own
// text otherwise. These members never raise: a report that meets no memory
// leaves 7 as the last error, and the result stays SQLite's code, which
// tells the host what became of the transaction.
static void ReportTransactionFailure(tavodb::LastError& last, int code, const char* statement, char* message) noexcept
try {
    if (message != nullptr) {
        const std::wstring text = tavodb::TakeErrorMessage(message);
        last.Set(code, text);
        // The statements are ASCII, so widening byte by byte is exact.
        const std::wstring sql(statement, statement + std::char_traits<char>::length(statement));
        CTAVODBLog::GetInstance().WriteEntry(code, sql, text);
    } else {
        // Nothing to log without SQLite's message; the host still learns why.
        last.Set(code, tavodb::ConvertErrorMsg(sqlite3_errstr(code)));
    }
} catch (const std::bad_alloc&) {
    tavodb::RecordOutOfMemory(last);  // |message| is released by TakeErrorMessage
}

int CTAVODBConnection::RunTransactionStatement(const char* statement)
{
    if (m_pDB == nullptr) {
        try {
            m_lastError.Set(SQLITE_MISUSE, L"no database is open");
        } catch (const std::bad_alloc&) {
            tavodb::RecordOutOfMemory(m_lastError);
        }
        return -1;
    }
    m_lastError.Clear();
    char* message = nullptr;
    int code = SQLITE_OK;
    {
        const tavodb::HostRegistry::ExecScope running(m_host);  // a progress handler may disconnect
        code = sqlite3_exec(m_pDB, statement, nullptr, nullptr, &message);
    }
    if (code != SQLITE_OK || message != nullptr)
        ReportTransactionFailure(m_lastError, code, statement, message);
    return code;
}

int CTAVODBConnection::BeginTransaction()
{
    if (m_pDB != nullptr && m_pRollback == nullptr) {
        // Compiled now, while a failure only means that nothing begins; the
        // rollback then steps it and allocates nothing of its own.
        m_lastError.Clear();
        const int code = sqlite3_prepare_v2(m_pDB, kRollback, -1, &m_pRollback, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(m_pRollback);
            m_pRollback = nullptr;
            ReportTransactionFailure(m_lastError, code, kRollback, nullptr);
            return code;
        }
    }
    return RunTransactionStatement(kBegin);
}

int CTAVODBConnection::CommitTransaction()
{
    return RunTransactionStatement("commit transaction;");
}

int CTAVODBConnection::RollbackTransaction()
{
    return RunTransactionStatement(kRollback);
}

int CTAVODBConnection::DiscardTransaction()
{
    if (m_pDB == nullptr)
        return RunTransactionStatement(kRollback);
    int code = SQLITE_OK;
    char* message = nullptr;
    m_lastError.Clear();
    sqlite3* const db = m_pDB;
    if (m_pRollback != nullptr) {
        // Taken out while it steps: a progress handler of the host's that
        // closes the database finds nothing to finalize under the running
        // step (sqlite3_close_v2 then waits for this statement).
        sqlite3_stmt* const rollback = m_pRollback;
        m_pRollback = nullptr;
        code = sqlite3_step(rollback);
        if (code == SQLITE_DONE)
            code = SQLITE_OK;
        else  // the message as sqlite3_exec hands it over (none if it cannot be copied)
            message = sqlite3_mprintf("%s", sqlite3_errmsg(db));
        sqlite3_reset(rollback);
        if (m_pDB == db && m_pRollback == nullptr)
            m_pRollback = rollback;
        else
            sqlite3_finalize(rollback);
    } else {
        // Begun by another road than BeginTransaction: compiled here.
        const tavodb::HostRegistry::ExecScope running(m_host);  // a progress handler may disconnect
        code = sqlite3_exec(db, kRollback, nullptr, nullptr, &message);
    }
    if (code != SQLITE_OK && m_pDB == db && sqlite3_get_autocommit(m_pDB) == 0) {
        // Still open (no memory to compile the statement anew after a schema
        // change, say): from now on SQLite turns a commit of it into a
        // rollback, and the first rollback of it ends the duty.
        m_bDiscardPending = true;
        if (!m_bTransactionHooks) {
            sqlite3_commit_hook(m_pDB, &CTAVODBConnection::OnCommit, this);
            sqlite3_rollback_hook(m_pDB, &CTAVODBConnection::OnRollback, this);
            m_bTransactionHooks = true;
        }
    }
    if (code != SQLITE_OK || message != nullptr)
        ReportTransactionFailure(m_lastError, code, kRollback, message);
    return code;
}

int CTAVODBConnection::OnCommit(void* context)
{
    return static_cast<CTAVODBConnection*>(context)->m_bDiscardPending ? 1 : 0;
}

void CTAVODBConnection::OnRollback(void* context)
{
    static_cast<CTAVODBConnection*>(context)->m_bDiscardPending = false;
}

void CTAVODBConnection::ReleaseTransactionState()
{
    sqlite3_finalize(m_pRollback);  // the handle is closed right after
    m_pRollback = nullptr;
    m_bDiscardPending = false;
    m_bTransactionHooks = false;
}

bool CTAVODBConnection::AttachDatabase(const std::wstring& file, const std::wstring& alias)
{
    // Both as SQL string literals (the header's SqlLiteral), so any text stays one literal.
    const std::wstring statement =
        L"ATTACH DATABASE " + TAVO::SqlLiteral(file) + L" AS " + TAVO::SqlLiteral(alias) + L";";
    // SQLite would receive another file name, with U+FFFD in it, and open
    // or create that file: refused as a file that cannot be opened.
    if (m_pDB != nullptr && !tavodb::HoldsNul(statement) && !tavodb::platform::EncodesExactly(file)) {
        tavodb::ReportFailure(m_lastError, SQLITE_CANTOPEN, statement,
                              L"unable to open database: the file name holds a character that has no UTF-8 form "
                              L"(a lone surrogate)");
        return false;
    }
    return RunExec(statement, nullptr, nullptr) == SQLITE_OK;
}

bool CTAVODBConnection::DetachDatabase(const std::wstring& alias)
{
    return ExecSQL(L"DETACH DATABASE " + TAVO::SqlLiteral(alias) + L";") == SQLITE_OK;
}
