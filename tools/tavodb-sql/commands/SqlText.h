// Pieces of SQL text as the sqlite3 shell writes them, shared by the
// commands that write or read SQL (.dump, .import).
#ifndef TAVODB_SQL_COMMANDS_SQL_TEXT_H
#define TAVODB_SQL_COMMANDS_SQL_TEXT_H

#include "TAVODB.h"

#include <string>
#include <string_view>

namespace tavosql {

// |name| as an identifier in SQL text, the sqlite3 shell's way: as it is
// when it is a plain word ([A-Za-z_][A-Za-z0-9_]*) and no keyword, else in
// double quotes with each '"' doubled.
std::string QuotedName(std::string_view name);

// |name| always in double quotes, each '"' doubled.
std::string DoubleQuoted(std::string_view name);

// |text| as an SQL string literal: in single quotes, each '\'' doubled.
std::wstring Literal(const std::wstring& text);

// The message of the object's last failure, UTF-8; |fallback| when the
// object kept none.
std::string LastMessage(const CTAVODBOperation& db, const char* fallback);

// A savepoint of |name| while it lives: one transaction for what runs
// meanwhile, also inside a transaction the host has open. Released (its
// work kept) at the end of the scope, also when an exception leaves it.
class Savepoint
{
public:
    Savepoint(CTAVODBOperation& db, const std::wstring& name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    // False when the savepoint could not begin (the object's last error says why).
    bool Open() const { return m_open; }

private:
    CTAVODBOperation& m_db;
    std::wstring m_name;
    bool m_open = false;
};

} // namespace tavosql

#endif // TAVODB_SQL_COMMANDS_SQL_TEXT_H
