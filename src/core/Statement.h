// A prepared statement that is finalized when it goes out of scope.
#ifndef TAVODB_CORE_STATEMENT_H
#define TAVODB_CORE_STATEMENT_H

#include <sqlite3.h>

namespace tavodb {

class Statement
{
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_pStmt); }  // a null statement is a no-op
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt** Out() { return &m_pStmt; }
    sqlite3_stmt* Get() const { return m_pStmt; }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};

} // namespace tavodb

#endif // TAVODB_CORE_STATEMENT_H
