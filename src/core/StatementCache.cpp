/*
 * Keeps compiled statements in slots for reuse by exact SQL text. Acquire looks a text up; after a
 * miss, Keep can store the newly compiled statement. Either way the slot stays in use until
 * GiveBack or Drop, and a use counter decides which idle slot Keep replaces.
 */
#include "core/StatementCache.h"

#include <sqlite3.h>

namespace tavodb {

namespace {

void Empty(CachedStatement& entry)
{
    sqlite3_finalize(entry.statement);
    entry.statement = nullptr;
    entry.sql.clear();
    entry.names.clear();
    entry.namesId = 0;
    entry.columns = 0;
    entry.parameters = 0;
    entry.compiles = 0;
    entry.inUse = false;
    entry.orphaned = false;
}

} // namespace

CachedStatement* StatementCache::Acquire(const std::wstring& sql)
{
    for (CachedStatement& entry : m_slots) {
        // A slot in use is passed over, so a nested run of the same text misses and may fill a
        // second slot.
        if (!entry.inUse && entry.statement != nullptr && entry.sql == sql) {
            entry.inUse = true;
            entry.lastUse = ++m_clock;
            return &entry;
        }
    }
    return nullptr;
}

// On null, |described| is unchanged and its statement stays the caller's; otherwise the slot
// finalizes it and the caller must not.
CachedStatement* StatementCache::Keep(const std::wstring& sql, CachedStatement& described)
{
    if (sql.size() > kLongestText)
        return nullptr;
    CachedStatement* chosen = nullptr;
    for (CachedStatement& entry : m_slots) {
        if (entry.inUse)
            continue;
        if (entry.statement == nullptr) {
            chosen = &entry;
            break;
        }
        // Idle slots last used at 5, 3 and 9: the one at 3 goes.
        if (chosen == nullptr || entry.lastUse < chosen->lastUse)
            chosen = &entry;
    }
    if (chosen == nullptr)
        return nullptr;
    std::wstring text(sql);  // the one step that may raise, before anything changes
    Empty(*chosen);
    chosen->sql.swap(text);
    chosen->statement = described.statement;
    chosen->names.swap(described.names);
    chosen->namesId = described.namesId;
    chosen->columns = described.columns;
    chosen->parameters = described.parameters;
    chosen->compiles = described.compiles;
    chosen->inUse = true;
    chosen->lastUse = ++m_clock;
    return chosen;
}

void StatementCache::GiveBack(CachedStatement& entry)
{
    if (entry.orphaned) {
        Empty(entry);
        return;
    }
    // Reset, so that it holds no lock; its bindings stay (see the header).
    sqlite3_reset(entry.statement);
    entry.inUse = false;
}

void StatementCache::Drop(CachedStatement& entry)
{
    Empty(entry);
}

void StatementCache::Clear()
{
    for (CachedStatement& entry : m_slots) {
        if (entry.inUse) {
            // Its holder still has the statement, so finalizing waits for GiveBack.
            entry.orphaned = true;
            entry.sql.clear();
        } else {
            Empty(entry);
        }
    }
}

} // namespace tavodb
