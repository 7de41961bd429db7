// The connection object behind a database object: the SQLite handle, the
// reusable UTF-8 buffer for statements, and the three result containers.
#ifndef TAVODB_CORE_TAVODBCONNECTION_H
#define TAVODB_CORE_TAVODBCONNECTION_H

#include "TAVODB.h"
#include "core/LastError.h"
#include "core/RowBuffers.h"
#include "core/StatementCache.h"
#include "host/HostRegistry.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
namespace tavodb {
class StatementRun;
}

using ResultRow = std::vector<wchar_t*>;
using TableContainer = std::vector<ResultRow>;
using ListContainer = std::list<ResultRow>;
using KeyedContainer = std::multimap<std::wstring, ResultRow>;

// What a row callback handed to sqlite3_exec receives as its context. A
// failure inside the callback is kept here, SQLite is asked to stop, and the
// failure is raised again once sqlite3_exec has returned: no C++ exception
// ever unwinds through SQLite's code.
struct ExecContext
{
    CTAVODBConnection* connection;
    std::exception_ptr failure;
};

using RowCallback = int (*)(void* context, int columns, char** values, char** names);

class CTAVODBConnection
{
public:
    CTAVODBConnection();
    ~CTAVODBConnection();
    CTAVODBConnection(const CTAVODBConnection&) = delete;
    CTAVODBConnection& operator=(const CTAVODBConnection&) = delete;

    // Opens |name| (relative to the current directory) unless a database is
    // already open; with |readOnly| an existing file, for reading only.
    // Raises CTAVODBException with code 0 on a failed open, after logging
    // SQLite's code and message.
    bool OpenDB(const wchar_t* name, bool readOnly = false);
    // Records and logs a failed open with |code| and |message|, then raises
    // with code 0.
    [[noreturn]] void FailOpen(int code, const std::wstring& message);
    // Closes the held handle, if any; the containers and the buffer stay.
    // The kept statements are finalized; one that a running ForEachRow still
    // steps is finalized when that call ends, and the handle is released
    // with it (sqlite3_close_v2), so nothing is leaked.
    void CloseDB();
    sqlite3* Handle() const { return m_pDB; }
    // Replaces the handle under the lock that Interrupt takes (Interrupt.cpp).
    void SetHandle(sqlite3* db);

    // |text| as UTF-8 in the reusable buffer, valid until the next call; null
    // for a null |text|, or when no buffer can be had (the buffer is then
    // gone, and the next call tries again). Grows the buffer to exactly what
    // a longer text needs; never shrinks it.
    const char* ConvertToUTF8(const wchar_t* text);
    std::size_t ScratchCapacity() const { return m_nScratchCapacity; }

    // Runs |sql| with sqlite3_exec and the row |callback| (may be null), and
    // applies the failure policy to what it returns: returns 0 on success,
    // otherwise logs and returns the code, or raises for the fatal codes.
    // Without a handle, reports code 21 without asking SQLite. A failure
    // kept in |context| by the callback is raised again after the call.
    int RunExec(const std::wstring& sql, RowCallback callback, ExecContext* context);

    int ExecSQL(const std::wstring& sql);
    long long ExecSQLForRowID(const std::wstring& sql);

    // "begin transaction;" and its kin: SQLite's code, -1 without a handle.
    int RunTransactionStatement(const char* statement);
    // BeginTransaction: makes the rollback statement ready first, so that
    // ending the transaction by DiscardTransaction needs no allocation.
    int BeginTransaction();
    int CommitTransaction();
    int RollbackTransaction();
    // Rolls back through the statement made ready; when the transaction
    // stays open all the same, no later commit of it succeeds (see OnCommit).
    int DiscardTransaction();
    // How many handles this object has closed: a transaction begun at one
    // count belongs to a database that is gone once the count moves on.
    std::uint64_t HandleGeneration() const { return m_nHandleGeneration; }
    bool AttachDatabase(const std::wstring& file, const std::wstring& alias);
    bool DetachDatabase(const std::wstring& alias);

    bool ReadTable(const std::wstring& sql);
    bool ReadList(const std::wstring& sql);
    bool ReadMap(const std::wstring& sql);
    TableContainer& Table() { return m_vTable; }
    ListContainer& List() { return m_lList; }
    KeyedContainer& Map() { return m_mMap; }

    bool SaveBlobSQL(const std::wstring& sql, const unsigned char* data, unsigned int size);
    bool ReadBlobSQL(const std::wstring& sql, unsigned char*& data, unsigned int& size);
    bool ReadBlobSQL(const std::wstring& sql, std::list<TAVO::_SResultRowWithBlob>& rows);
    bool SaveBinaryFile(const wchar_t* path, const wchar_t* sql);
    bool LoadBinaryFile(const wchar_t* path, const wchar_t* sql);

    // ---- State of the members beyond the classic ones ----

    tavodb::LastError& Error() { return m_lastError; }
    const tavodb::LastError& Error() const { return m_lastError; }
    // Records |code| and |message| as the last error; returns false, the
    // result of the failing member.
    bool Fail(int code, std::wstring message)
    {
        m_lastError.Set(code, std::move(message));
        return false;
    }
    // As Fail, with SQLite's message for the handle; after a failed compile of
    // the UTF-8 text |compiled|, with the place SQLite gives in it.
    bool FailWithSQLiteMessage(int code, const char* compiled = nullptr);

    const std::vector<std::wstring>& ColumnNames() const { return m_vColumnNames; }
    // Replaces the column names by the |count| UTF-8 |names| (null reads as "").
    void SetColumnNames(int count, const char* const* names);
    void SetColumnNames(sqlite3_stmt* statement);
    void ClearColumnNames()
    {
        m_vColumnNames.clear();
        m_nShownNames = 0;
    }
    // True once after each statement that sqlite3_exec has begun to run:
    // the next row is the first of a statement, and brings its names.
    bool TakeStatementStart()
    {
        const bool started = m_bStatementStarted;
        m_bStatementStarted = false;
        return started;
    }

    int SetBusyTimeout(int milliseconds);
    bool BackupTo(const std::wstring& path);

    bool ForEachRow(const std::wstring& sql, const std::vector<const wchar_t*>& params,
                    const CTAVODBOperation::RowVisitor& visit);
    // Both forms of the member: the |count| parameters at |params|.
    bool ForEachTypedRow(const std::wstring& sql, const TAVO::Value* params, std::size_t count,
                         const CTAVODBOperation::TypedRowVisitor& visit);

    // The host's functions, aggregates, collations, progress handler and
    // limits, replayed on every open.
    tavodb::HostRegistry& Host() { return m_host; }

private:
    // Starts a read through sqlite3_exec: no column names until a row comes.
    void BeginRead();
    static int OnTrace(unsigned type, void* context, void* statement, void* text);
    // SQLite's commit and rollback hooks, set once a discard has failed: a
    // commit of the transaction to discard becomes a rollback, and any
    // rollback ends the duty.
    static int OnCommit(void* context);
    static void OnRollback(void* context);
    // What CloseDB releases of the transaction members' state.
    void ReleaseTransactionState();
    // Runs the one statement of |sql| the way |run| binds and decodes it:
    // what ForEachRow and ForEachTypedRow share.
    bool RunStatement(const std::wstring& sql, tavodb::StatementRun& run);
    // ForEachRow's buffers for the call running at nesting depth |depth|.
    tavodb::RowBuffers& RowBuffersAt(std::size_t depth);
    // Takes the columns, parameters and names of |entry|'s statement, once
    // it is compiled and again whenever SQLite has compiled it anew: all of
    // them or, when SQLite has no memory for a name (false) or the names
    // raise std::bad_alloc, none (|entry| is left as it was).
    bool Describe(tavodb::CachedStatement& entry);
    // Makes |entry|'s names the column names, unless they are already. A
    // copy that raises half way leaves names that no entry claims.
    void ShowNames(const tavodb::CachedStatement& entry)
    {
        if (m_nShownNames != entry.namesId) {
            m_nShownNames = 0;
            m_vColumnNames = entry.names;
            m_nShownNames = entry.namesId;
        }
    }

    TableContainer m_vTable;
    ListContainer m_lList;
    KeyedContainer m_mMap;
    sqlite3* m_pDB;
    char* m_pScratch;
    std::size_t m_nScratchCapacity;

    tavodb::LastError m_lastError;
    std::vector<std::wstring> m_vColumnNames;
    bool m_bStatementStarted = false;
    int m_nBusyTimeout = 0;
    // Which kept statement's names m_vColumnNames holds (its namesId), 0 for
    // any other names: a repeated ForEachRow copies no names, and one whose
    // visitor's calls replaced its names can tell.
    std::uint64_t m_nShownNames = 0;
    std::uint64_t m_nLastNamesId = 0;
    // Counts the handles closed, so that a ForEachRow can tell that its
    // visitor closed (and perhaps reopened) the database under it.
    std::uint64_t m_nHandleGeneration = 0;
    // "rollback transaction;", compiled by the first BeginTransaction on the
    // handle and kept until it closes.
    sqlite3_stmt* m_pRollback = nullptr;
    // A discard failed and left its transaction open: it must never commit.
    bool m_bDiscardPending = false;
    bool m_bTransactionHooks = false;

    // ForEachRow's kept statements, and its buffers per nesting depth (each
    // allocated once, so that a deeper call never moves a shallower one's).
    tavodb::StatementCache m_statements;
    std::vector<std::unique_ptr<tavodb::RowBuffers>> m_vRowBuffers;
    std::size_t m_nForEachDepth = 0;
    // Statements of the text that the latest sqlite3_exec began to run
    // (counted by OnTrace): where its failed compile lies in the text.
    unsigned m_nStatementsRun = 0;

    tavodb::HostRegistry m_host{*this};
};

#endif // TAVODB_CORE_TAVODBCONNECTION_H
