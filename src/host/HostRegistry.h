// The host's code that SQL calls, as one object owns it: its functions,
// aggregates and collations, its progress handler and the run-time limits it
// set. The connection holds one registry and replays it on every database it
// opens; the callbacks that SQLite calls (HostCalls.cpp) find their way back
// here, and so does whatever a callback without a result of its own (a
// collation, the progress handler) has to say about the statement.
#ifndef TAVODB_HOST_HOSTREGISTRY_H
#define TAVODB_HOST_HOSTREGISTRY_H

#include "TAVODB.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CTAVODBConnection;
struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace tavodb {

class HostRegistry;

// One function, aggregate or collation, as SQLite's callbacks receive it.
// A database closed while one of its statements still runs keeps using it,
// so each registration with SQLite counts as a user, and the registry's own
// hold as one more; the last to let go deletes it.
struct HostEntry
{
    HostRegistry* registry = nullptr;
    std::string name;    // UTF-8, as SQLite has it
    int argCount = 0;    // functions and aggregates: -1 for any number
    int flags = 0;       // SQLite's function flags
    CTAVODBOperation::ScalarFunction function;
    CTAVODBOperation::AggregateFactory factory;
    CTAVODBOperation::Collation collation;
    int users = 1;

    // SQLite's destructor callback; also the registry's own release.
    static void Release(void* entry);
};

// What one running callback decodes its arguments into. One per nesting
// depth (a callback may run a statement that calls the host again), each
// reused by later calls at its depth: nothing is allocated per call.
struct CallBuffers
{
    std::vector<TAVO::Cell> cells;
    std::vector<std::size_t> offsets;  // where each cell's text starts in |text|
    std::vector<wchar_t> text;
};

class HostRegistry
{
public:
    explicit HostRegistry(CTAVODBConnection& owner) : m_owner(owner) {}
    ~HostRegistry();
    HostRegistry(const HostRegistry&) = delete;
    HostRegistry& operator=(const HostRegistry&) = delete;

    // The members of the same names, on |db| (null: kept for the next open).
    // Each sets the owner's last error; false on a refusal or failure, with
    // the registry as it was.
    bool AddFunction(sqlite3* db, const std::wstring& name, int argCount, bool deterministic, TAVO::FunctionUse use,
                     const CTAVODBOperation::ScalarFunction& function,
                     const CTAVODBOperation::AggregateFactory& factory);
    bool AddCollation(sqlite3* db, const std::wstring& name, const CTAVODBOperation::Collation& compare);
    void SetProgressHandler(sqlite3* db, unsigned int instructions, const CTAVODBOperation::ProgressHandler& handler);
    int SetLimit(sqlite3* db, int limit, int value);

    // The safe defaults, then everything kept, on the database |db| just
    // opened: 0, or SQLite's code for what could not be registered.
    int Replay(sqlite3* db);

    // ---- What the callbacks use (HostCalls.cpp) ----

    CTAVODBConnection& Owner() const { return m_owner; }
    const CTAVODBOperation::ProgressHandler& Progress() const { return m_progress; }
    // The buffers of a callback that begins now; EndCall when it ends.
    CallBuffers& BeginCall()
    {
        if (m_nDepth == m_vCalls.size())
            AddCallBuffers();
        return *m_vCalls[m_nDepth++];
    }
    void EndCall() { --m_nDepth; }
    // The UTF-8 form of a text result, reused by every call.
    std::vector<char>& ResultText() { return m_vResultText; }

    // A failure that ends the running statement although its callback could
    // not fail it itself: the statement is interrupted, and the member that
    // runs it reports this failure in its place.
    void SetFailure(int code, std::wstring message);
    bool HasFailure() const { return m_nFailureCode != 0; }
    // Hands over the failure set since the outermost statement began, if any.
    bool TakeFailure(int& code, std::wstring& message);
    // A statement of the host's own begins: one set during an earlier
    // statement is stale then (a member that does not take it may have run).
    void BeginStatement()
    {
        if (m_nDepth == 0)
            m_nFailureCode = 0;
    }

    // ---- A database closed while sqlite3_exec runs ----
    //
    // sqlite3_exec does not release a handle closed under it (its own
    // finalize does not look for a closed connection), so such a close waits
    // until the outermost sqlite3_exec has returned.
    class ExecScope
    {
    public:
        explicit ExecScope(HostRegistry& host) : m_host(host) { ++m_host.m_nExecDepth; }
        ~ExecScope();
        ExecScope(const ExecScope&) = delete;
        ExecScope& operator=(const ExecScope&) = delete;

    private:
        HostRegistry& m_host;
    };
    // True when |db| is kept to be closed once sqlite3_exec returns.
    bool HoldUntilExecEnds(sqlite3* db);

private:
    // Registers |entry| (null: removes name/argCount) on |db|: SQLite's code.
    static int RegisterFunction(sqlite3* db, const std::string& name, int argCount, HostEntry* entry);
    static int RegisterCollation(sqlite3* db, const std::string& name, HostEntry* entry);
    void ApplyProgress(sqlite3* db);
    // The buffers of a depth reached for the first time.
    void AddCallBuffers();

    CTAVODBConnection& m_owner;
    std::vector<HostEntry*> m_vFunctions;   // functions and aggregates, each held once
    std::vector<HostEntry*> m_vCollations;
    CTAVODBOperation::ProgressHandler m_progress;
    // The handler replaced last: the handler that replaced itself may still
    // be running.
    CTAVODBOperation::ProgressHandler m_replacedProgress;
    unsigned int m_nProgressInstructions = 0;
    static constexpr int kLimits = 12;
    int m_aLimits[kLimits] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // -1: not set

    std::vector<std::unique_ptr<CallBuffers>> m_vCalls;
    std::size_t m_nDepth = 0;
    std::vector<char> m_vResultText;

    int m_nFailureCode = 0;
    std::wstring m_strFailure;

    unsigned m_nExecDepth = 0;
    std::vector<sqlite3*> m_vClosedInExec;
};

// The callbacks that SQLite calls (HostCalls.cpp).
namespace host {
void CallFunction(sqlite3_context* context, int argc, sqlite3_value** argv);
void StepAggregate(sqlite3_context* context, int argc, sqlite3_value** argv);
void FinishAggregate(sqlite3_context* context);
int Compare(void* entry, int aBytes, const void* a, int bBytes, const void* b);
int Progress(void* registry);
void RefuseTokenizer(sqlite3_context* context, int argc, sqlite3_value** argv);
} // namespace host

} // namespace tavodb

#endif // TAVODB_HOST_HOSTREGISTRY_H
