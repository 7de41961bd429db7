// The callbacks that SQLite calls for the host's functions, aggregates,
// collations and progress handler. Each runs the host's code inside a
// try block: a host's exception never crosses SQLite's frames. The one
// place where such an exception becomes an SQL failure is HostFailure.
#include "host/ArgumentCells.h"
#include "host/HostRegistry.h"

#include "core/TAVODBConnection.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

const char kClosed[] = "the database was closed during the statement";

// What the exception in flight says as an SQL failure of the host's code
// called |name|: code 1 and the exception's message, or 7 when not even the
// message can be had. Call only from inside a catch handler.
int HostFailure(const std::string& name, std::string& message) noexcept
{
    try {
        try {
            throw;
        } catch (CTAVODBException& failure) {
            message = tavodb::ToUtf8String(failure.GetMsg());
        } catch (const std::exception& failure) {
            message = failure.what();
        } catch (...) {
            message = "the host function " + name + " failed";
        }
        return SQLITE_ERROR;
    } catch (...) {
        message.clear();
        return SQLITE_NOMEM;
    }
}

// Fails the call of |context| with the exception in flight.
void FailCall(sqlite3_context* context, const std::string& name) noexcept
{
    std::string message;
    if (HostFailure(name, message) == SQLITE_NOMEM) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_error(context, message.c_str(), -1);
}

// A host callback in progress: its buffers, its depth, and whether the host
// closed the database it runs on meanwhile.
class HostCall
{
public:
    explicit HostCall(tavodb::HostRegistry& host)
        : m_host(host), m_buffers(host.BeginCall()), m_db(host.Owner().Handle())
    {
    }
    ~HostCall() { m_host.EndCall(); }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    tavodb::CallBuffers& Buffers() { return m_buffers; }
    // True when the host disconnected (or reconnected) during the call.
    bool Closed() const { return m_host.Owner().Handle() != m_db; }

private:
    tavodb::HostRegistry& m_host;
    tavodb::CallBuffers& m_buffers;
    sqlite3* m_db;
};

// The state of one group of an aggregate, in SQLite's aggregate context
// (zeroed when SQLite makes it).
struct AggregateSlot
{
    TAVO::Aggregate* state;
    bool failed;  // Step or the factory failed: the group has no state and no value
};

// Ends the call of |context| with the aggregate's value, or with 21 when the
// host closed the database meanwhile.
void Finish(sqlite3_context* context, const HostCall& call, const TAVO::Result& result, tavodb::HostRegistry& host)
{
    if (call.Closed()) {
        sqlite3_result_error(context, kClosed, -1);
        sqlite3_result_error_code(context, SQLITE_MISUSE);  // keeps the message
    } else {
        tavodb::SetResult(context, result, host.ResultText());
    }
}

} // namespace

namespace tavodb::host {

void CallFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* const entry = static_cast<HostEntry*>(sqlite3_user_data(context));
    try {
        HostCall call(*entry->registry);
        if (!ToCells(argc, argv, call.Buffers())) {
            sqlite3_result_error_nomem(context);
            return;
        }
        try {
            const TAVO::Result result = entry->function(call.Buffers().cells);
            Finish(context, call, result, *entry->registry);
        } catch (...) {
            if (call.Closed())
                Finish(context, call, TAVO::Result(), *entry->registry);
            else
                FailCall(context, entry->name);
        }
    } catch (...) {
        sqlite3_result_error_nomem(context);  // the buffers could not grow
    }
}

void StepAggregate(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* const entry = static_cast<HostEntry*>(sqlite3_user_data(context));
    auto* const slot = static_cast<AggregateSlot*>(sqlite3_aggregate_context(context, sizeof(AggregateSlot)));
    if (slot == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (slot->failed)
        return;
    try {
        HostCall call(*entry->registry);
        if (!ToCells(argc, argv, call.Buffers())) {
            sqlite3_result_error_nomem(context);
            return;
        }
        try {
            if (slot->state == nullptr) {
                slot->state = entry->factory().release();
                if (slot->state == nullptr)
                    throw std::runtime_error("the host aggregate " + entry->name + " made no state");
            }
            slot->state->Step(call.Buffers().cells);
            if (call.Closed())
                Finish(context, call, TAVO::Result(), *entry->registry);
        } catch (...) {
            // The group ends here: its state goes now, and no Final follows.
            delete slot->state;
            slot->state = nullptr;
            slot->failed = true;
            if (call.Closed())
                Finish(context, call, TAVO::Result(), *entry->registry);
            else
                FailCall(context, entry->name);
        }
    } catch (...) {
        sqlite3_result_error_nomem(context);
    }
}

void FinishAggregate(sqlite3_context* context)
{
    // Also called when SQLite drops a group midway (a failed or reset
    // statement): every state made is destroyed here.
    auto* const entry = static_cast<HostEntry*>(sqlite3_user_data(context));
    auto* const slot = static_cast<AggregateSlot*>(sqlite3_aggregate_context(context, 0));
    if (slot != nullptr && slot->failed)
        return;
    std::unique_ptr<TAVO::Aggregate> state(slot != nullptr ? slot->state : nullptr);
    if (slot != nullptr)
        slot->state = nullptr;
    try {
        HostCall call(*entry->registry);
        try {
            // A group without rows (an empty table, no GROUP BY) still has a value.
            if (state == nullptr) {
                state = entry->factory();
                if (state == nullptr)
                    throw std::runtime_error("the host aggregate " + entry->name + " made no state");
            }
            const TAVO::Result result = state->Final();
            state.reset();
            Finish(context, call, result, *entry->registry);
        } catch (...) {
            state.reset();
            if (call.Closed())
                Finish(context, call, TAVO::Result(), *entry->registry);
            else
                FailCall(context, entry->name);
        }
    } catch (...) {
        sqlite3_result_error_nomem(context);
    }
}

int Compare(void* user, int aBytes, const void* a, int bBytes, const void* b)
{
    auto* const entry = static_cast<HostEntry*>(user);
    HostRegistry& host = *entry->registry;
    sqlite3* const db = host.Owner().Handle();
    try {
        HostCall call(host);
        CellTexts texts(call.Buffers().text);
        std::size_t aAt = 0;
        std::size_t bAt = 0;
        const std::size_t aLength = DecodeInto(static_cast<const char*>(a), static_cast<std::size_t>(aBytes), texts, aAt);
        const std::size_t bLength = DecodeInto(static_cast<const char*>(b), static_cast<std::size_t>(bBytes), texts, bAt);
        try {
            const int order = entry->collation(std::wstring_view(texts.At(aAt), aLength),
                                               std::wstring_view(texts.At(bAt), bLength));
            if (!call.Closed())
                return order;
            host.SetFailure(SQLITE_MISUSE, tavodb::ConvertErrorMsg(kClosed));
        } catch (...) {
            if (call.Closed()) {
                host.SetFailure(SQLITE_MISUSE, tavodb::ConvertErrorMsg(kClosed));
            } else {
                std::string message;
                const int code = HostFailure(entry->name, message);
                host.SetFailure(code, tavodb::ConvertErrorMsg(message.c_str()));
            }
        }
    } catch (...) {
        host.SetFailure(SQLITE_NOMEM, L"out of memory");
    }
    // A collation cannot fail its statement: SQLite is asked to stop it, and
    // the member that runs it reports the failure kept above.
    if (db != nullptr)
        sqlite3_interrupt(db);
    return 0;
}

int Progress(void* registry)
{
    auto& host = *static_cast<HostRegistry*>(registry);
    try {
        HostCall call(host);
        bool more = false;
        try {
            more = host.Progress()();
        } catch (...) {
            more = false;  // an exception stops the statement as false does
        }
        if (call.Closed()) {
            host.SetFailure(SQLITE_MISUSE, tavodb::ConvertErrorMsg(kClosed));
            return 1;
        }
        return more ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

void RefuseTokenizer(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_error(context,
                         "fts3_tokenizer() is refused: it would let SQL read the process's memory or call any "
                         "address in it",
                         -1);
}

} // namespace tavodb::host
