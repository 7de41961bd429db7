// The prepared statements of ForEachRow, kept per connection for reuse and
// looked up by their wide SQL text, so that a hit costs no conversion and no
// compile.
//
// A statement taken by a running call is in use until that call gives it
// back: a nested call with the same text never gets it (it compiles its
// own). A statement given back is reset at once, so a kept statement holds
// no lock. Its bindings are left as they are, although a blob's may point at
// host memory that is gone by then: SQLite reads bindings only while a
// statement steps, and every call binds all of a statement's parameters
// before its first step (a call whose binding fails never steps). Clearing
// them cost a walk over every parameter per call, a sixth of what a typed
// insert adds to SQLite's own work.
#ifndef TAVODB_CORE_STATEMENTCACHE_H
#define TAVODB_CORE_STATEMENTCACHE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace tavodb {

// One kept statement, with what a call needs of it besides the statement.
struct CachedStatement
{
    std::wstring sql;                 // the text it was compiled from; empty: the slot is free
    sqlite3_stmt* statement = nullptr;
    std::vector<std::wstring> names;  // its column names, decoded
    std::uint64_t namesId = 0;        // tells these names apart from any others the connection showed
    int columns = 0;
    int parameters = 0;
    int compiles = 0;                 // how often SQLite has compiled it anew, when it was last described
    std::uint64_t lastUse = 0;
    bool inUse = false;
    // The database was closed while the statement was in use: whoever gives
    // it back finalizes it.
    bool orphaned = false;
};

class StatementCache
{
public:
    static constexpr std::size_t kCapacity = 16;
    // Texts longer than this are compiled each time and never kept: their
    // compile dwarfs the lookup, and the cache would hold their copies.
    static constexpr std::size_t kLongestText = 8192;

    StatementCache() = default;
    ~StatementCache() { Clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The kept statement compiled from |sql| that no running call uses,
    // marked in use; null when there is none.
    CachedStatement* Acquire(const std::wstring& sql);
    // Keeps the statement of |described|, compiled from |sql| and already
    // described (its columns, parameters and names), in a free slot or in
    // place of the least recently used statement that no call uses (which is
    // finalized), marked in use; its names move into the slot. Null when the
    // text is too long or every slot is in use: the caller then finalizes the
    // statement itself. When it raises (no memory for the text's copy),
    // nothing has changed.
    CachedStatement* Keep(const std::wstring& sql, CachedStatement& described);
    // Ends a call's use of |entry|: resets the statement, or finalizes it
    // when it was orphaned.
    void GiveBack(CachedStatement& entry);
    // Ends a call's use of |entry| and keeps it no more: finalizes the
    // statement and frees its slot.
    void Drop(CachedStatement& entry);
    // Finalizes every statement not in use and empties its slot; a statement
    // in use is orphaned, and finalized when its call gives it back.
    void Clear();

private:
    std::array<CachedStatement, kCapacity> m_slots;
    std::uint64_t m_clock = 0;
};

} // namespace tavodb

#endif // TAVODB_CORE_STATEMENTCACHE_H
