// Registration of the host's functions, aggregates, collations, progress
// handler and limits: on the open database now, kept for every later one.
#include "host/HostRegistry.h"

#include "core/TAVODBConnection.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <new>
#include <utility>

namespace {

constexpr std::size_t kLongestName = 255;  // UTF-8 bytes

// |name| as UTF-8 in |utf8|, or false with the refusal set on |owner|.
bool CheckName(CTAVODBConnection& owner, const std::wstring& name, std::string& utf8)
{
    if (name.empty())
        return owner.Fail(SQLITE_MISUSE, L"the name is empty");
    if (name.find(L'\0') != std::wstring::npos)
        return owner.Fail(SQLITE_MISUSE, L"the name holds a NUL character");
    utf8 = tavodb::ToUtf8String(name);
    if (utf8.size() > kLongestName)
        return owner.Fail(SQLITE_MISUSE, L"the name is longer than 255 UTF-8 bytes");
    return true;
}

bool SameName(const std::string& a, const std::string& b)
{
    return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
}

// SQLite's refusal on |db| as the owner's last error: false.
bool FailOn(CTAVODBConnection& owner, sqlite3* db, int code)
{
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return owner.Fail(code, tavodb::ConvertErrorMsg(message != nullptr ? message : sqlite3_errstr(code)));
}

const int kFunctionText = SQLITE_UTF8;

} // namespace

namespace tavodb {

void HostEntry::Release(void* entry)
{
    auto* const self = static_cast<HostEntry*>(entry);
    if (--self->users == 0)
        delete self;
}

HostRegistry::~HostRegistry()
{
    // The owner has closed its database by now: SQLite holds none of these.
    for (HostEntry* entry : m_vFunctions)
        HostEntry::Release(entry);
    for (HostEntry* entry : m_vCollations)
        HostEntry::Release(entry);
    for (sqlite3* db : m_vClosedInExec)
        sqlite3_close_v2(db);
}

int HostRegistry::RegisterFunction(sqlite3* db, const std::string& name, int argCount, HostEntry* entry)
{
    if (entry == nullptr)
        return sqlite3_create_function_v2(db, name.c_str(), argCount, kFunctionText, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    // SQLite's hold; it lets go through Release, also when this call fails.
    ++entry->users;
    if (entry->factory)
        return sqlite3_create_function_v2(db, name.c_str(), argCount, entry->flags, entry, nullptr,
                                          &host::StepAggregate, &host::FinishAggregate, &HostEntry::Release);
    return sqlite3_create_function_v2(db, name.c_str(), argCount, entry->flags, entry, &host::CallFunction, nullptr,
                                      nullptr, &HostEntry::Release);
}

int HostRegistry::RegisterCollation(sqlite3* db, const std::string& name, HostEntry* entry)
{
    if (entry == nullptr)
        return sqlite3_create_collation_v2(db, name.c_str(), SQLITE_UTF8, nullptr, nullptr, nullptr);
    ++entry->users;
    const int code =
        sqlite3_create_collation_v2(db, name.c_str(), SQLITE_UTF8, entry, &host::Compare, &HostEntry::Release);
    // Unlike a function's, a collation's destructor is not called when the
    // registration fails: SQLite never took its hold.
    if (code != SQLITE_OK)
        HostEntry::Release(entry);
    return code;
}

bool HostRegistry::AddFunction(sqlite3* db, const std::wstring& name, int argCount, bool deterministic,
                               TAVO::FunctionUse use, const CTAVODBOperation::ScalarFunction& function,
                               const CTAVODBOperation::AggregateFactory& factory)
{
    m_owner.Error().Clear();
    try {
        std::string utf8;
        if (!CheckName(m_owner, name, utf8))
            return false;
        if (argCount < -1 || argCount > 127)
            return m_owner.Fail(SQLITE_MISUSE, L"the argument count is outside -1..127");
        std::unique_ptr<HostEntry> entry;
        if (function || factory) {
            entry = std::make_unique<HostEntry>();
            entry->registry = this;
            entry->name = utf8;
            entry->argCount = argCount;
            entry->flags = kFunctionText | (deterministic ? SQLITE_DETERMINISTIC : 0) |
                           (use == TAVO::FunctionUse::Innocuous ? SQLITE_INNOCUOUS : SQLITE_DIRECTONLY);
            if (factory)
                entry->factory = factory;
            else
                entry->function = function;
        }
        // Room for the new entry first: once SQLite has it, nothing may fail.
        m_vFunctions.reserve(m_vFunctions.size() + 1);
        if (db != nullptr) {
            const int code = RegisterFunction(db, utf8, argCount, entry.get());
            if (code != SQLITE_OK)
                return FailOn(m_owner, db, code);
        }
        for (auto it = m_vFunctions.begin(); it != m_vFunctions.end(); ++it) {
            if ((*it)->argCount == argCount && SameName((*it)->name, utf8)) {
                HostEntry::Release(*it);
                m_vFunctions.erase(it);
                break;
            }
        }
        if (entry != nullptr)
            m_vFunctions.push_back(entry.release());
        return true;
    } catch (const std::bad_alloc&) {
        return m_owner.Fail(SQLITE_NOMEM, L"out of memory");
    }
}

bool HostRegistry::AddCollation(sqlite3* db, const std::wstring& name, const CTAVODBOperation::Collation& compare)
{
    m_owner.Error().Clear();
    try {
        std::string utf8;
        if (!CheckName(m_owner, name, utf8))
            return false;
        std::unique_ptr<HostEntry> entry;
        if (compare) {
            entry = std::make_unique<HostEntry>();
            entry->registry = this;
            entry->name = utf8;
            entry->collation = compare;
        }
        m_vCollations.reserve(m_vCollations.size() + 1);
        if (db != nullptr) {
            const int code = RegisterCollation(db, utf8, entry.get());
            if (code != SQLITE_OK)
                return FailOn(m_owner, db, code);
        }
        for (auto it = m_vCollations.begin(); it != m_vCollations.end(); ++it) {
            if (SameName((*it)->name, utf8)) {
                HostEntry::Release(*it);
                m_vCollations.erase(it);
                break;
            }
        }
        if (entry != nullptr)
            m_vCollations.push_back(entry.release());
        return true;
    } catch (const std::bad_alloc&) {
        return m_owner.Fail(SQLITE_NOMEM, L"out of memory");
    }
}

void HostRegistry::ApplyProgress(sqlite3* db)
{
    if (m_nProgressInstructions > 0 && m_progress)
        sqlite3_progress_handler(db, static_cast<int>(m_nProgressInstructions), &host::Progress, this);
    else
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

void HostRegistry::SetProgressHandler(sqlite3* db, unsigned int instructions,
                                      const CTAVODBOperation::ProgressHandler& handler)
{
    m_owner.Error().Clear();
    // SQLite counts in an int.
    constexpr unsigned int kMost = 0x7fffffffu;
    try {
        CTAVODBOperation::ProgressHandler kept = instructions > 0 ? handler : CTAVODBOperation::ProgressHandler();
        // No handler while the old one is replaced: a statement running now
        // (this may be called from inside the handler) sees one or the other.
        if (db != nullptr)
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
        m_replacedProgress = std::move(m_progress);
        m_progress = std::move(kept);
        m_nProgressInstructions = m_progress ? (instructions < kMost ? instructions : kMost) : 0;
    } catch (const std::bad_alloc&) {
        m_owner.Fail(SQLITE_NOMEM, L"out of memory");
    }
    if (db != nullptr)
        ApplyProgress(db);
}

int HostRegistry::SetLimit(sqlite3* db, int limit, int value)
{
    if (limit < 0 || limit >= kLimits) {
        m_owner.Fail(SQLITE_MISUSE, L"no such limit");
        return -1;
    }
    m_owner.Error().Clear();
    if (value >= 0)
        m_aLimits[limit] = value;
    return db != nullptr ? sqlite3_limit(db, limit, value) : -1;
}

int HostRegistry::Replay(sqlite3* db)
{
    // fts3_tokenizer() hands SQL a pointer into the process (one argument)
    // and makes the process call any address SQL names (two): refused on
    // every connection, whatever SQLite was built with.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    for (const int args : {1, 2}) {
        const int code = sqlite3_create_function_v2(db, "fts3_tokenizer", args, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                                    nullptr, &host::RefuseTokenizer, nullptr, nullptr, nullptr);
        if (code != SQLITE_OK)
            return code;
    }
    for (HostEntry* entry : m_vFunctions) {
        const int code = RegisterFunction(db, entry->name, entry->argCount, entry);
        if (code != SQLITE_OK)
            return code;
    }
    for (HostEntry* entry : m_vCollations) {
        const int code = RegisterCollation(db, entry->name, entry);
        if (code != SQLITE_OK)
            return code;
    }
    for (int limit = 0; limit < kLimits; ++limit)
        if (m_aLimits[limit] >= 0)
            sqlite3_limit(db, limit, m_aLimits[limit]);
    // Without a handler of the host's, the handle keeps whatever it was
    // opened with (an automatic extension may have set one).
    if (m_progress)
        ApplyProgress(db);
    return SQLITE_OK;
}

void HostRegistry::AddCallBuffers()
{
    m_vCalls.push_back(std::make_unique<CallBuffers>());
}

void HostRegistry::SetFailure(int code, std::wstring message)
{
    if (m_nFailureCode != 0)
        return;  // the first failure is the one that stopped the statement
    m_nFailureCode = code;
    m_strFailure = std::move(message);
}

bool HostRegistry::TakeFailure(int& code, std::wstring& message)
{
    if (m_nFailureCode == 0)
        return false;
    code = m_nFailureCode;
    message = std::move(m_strFailure);
    m_nFailureCode = 0;
    return true;
}

HostRegistry::ExecScope::~ExecScope()
{
    if (--m_host.m_nExecDepth > 0)
        return;
    for (sqlite3* db : m_host.m_vClosedInExec)
        sqlite3_close_v2(db);
    m_host.m_vClosedInExec.clear();
}

bool HostRegistry::HoldUntilExecEnds(sqlite3* db)
{
    if (m_nExecDepth == 0)
        return false;
    try {
        m_vClosedInExec.push_back(db);
        return true;
    } catch (const std::bad_alloc&) {
        return false;  // closed now: a leak of SQLite's, not a fault
    }
}

} // namespace tavodb
