// What the members that never raise do when the host's operator new fails
// under them: the failure becomes their result, with 7 as the last error.
#ifndef TAVODB_CORE_OUTOFMEMORY_H
#define TAVODB_CORE_OUTOFMEMORY_H

#include "core/LastError.h"

#include <sqlite3.h>

namespace tavodb {

// Records no memory (7) as |last| error without raising; the message is
// SQLite's "out of memory" when there is room for it, otherwise empty.
inline void RecordOutOfMemory(LastError& last) noexcept
{
    last.code = SQLITE_NOMEM;
    last.offset = -1;
    try {
        last.message.assign(L"out of memory");  // within its capacity: allocates nothing
    } catch (...) {
        last.message.clear();
    }
}

} // namespace tavodb

#endif // TAVODB_CORE_OUTOFMEMORY_H
