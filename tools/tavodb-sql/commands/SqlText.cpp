/*
 * Writes names and strings as SQL text, reads the last error with a fallback, and holds a
 * savepoint for the length of a scope. QuotedName() leaves a plain word bare and hands the rest to
 * DoubleQuoted(). Savepoint begins in its constructor and releases in its destructor, so callers
 * check Open() before relying on it.
 */
#include "SqlText.h"

#include "host_text.h"

#include <sqlite3.h>

namespace tavosql {

namespace {

bool IsWordStart(char c)
{
    // Plain ASCII ranges, free of the locale: a byte of a multi-byte UTF-8 character is no word
    // character, so such names get quoted.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsWordPart(char c)
{
    return IsWordStart(c) || (c >= '0' && c <= '9');
}

} // namespace

std::string DoubleQuoted(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (const char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

std::string QuotedName(std::string_view name)
{
    // An empty name is not plain and becomes a pair of quotes; 1a fails on its first character,
    // and order passes here but is caught as a keyword below.
    bool plain = !name.empty() && IsWordStart(name[0]);
    for (std::size_t i = 1; plain && i < name.size(); ++i)
        plain = IsWordPart(name[i]);
    if (plain && sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) == 0)
        return std::string(name);
    return DoubleQuoted(name);
}

std::wstring Literal(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size() + 2);
    out += L'\'';
    for (const wchar_t c : text) {
        out += c;
        if (c == L'\'')
            out += L'\'';
    }
    out += L'\'';
    return out;
}

std::string LastMessage(const CTAVODBOperation& db, const char* fallback)
{
    const std::wstring message = db.GetLastErrorMessage();
    return message.empty() ? std::string(fallback) : tavo_host::ToUtf8(message);
}

Savepoint::Savepoint(CTAVODBOperation& db, const std::wstring& name) : m_db(db), m_name(name)
{
    // |name| goes into the statement unquoted, here and in the release, so it must be a valid
    // identifier as it stands.
    m_open = db.ExecuteSQL(L"SAVEPOINT " + name);
}

Savepoint::~Savepoint()
{
    // RELEASE takes the most recent savepoint of that name; without this test, one that never
    // began could end an outer one named alike.
    if (!m_open)
        return;
    try {
        m_db.ExecuteSQL(L"RELEASE " + m_name);
    } catch (const CTAVODBException&) {
        // Not raised from a destructor: a release that fails (the database
        // rolled the transaction back after a full disk) leaves nothing to end.
    }
}

} // namespace tavosql
