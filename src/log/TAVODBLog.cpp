#include "log/TAVODBLog.h"

#include "platform/platform.h"
#include "text/TextConversion.h"

#include <new>

namespace {

const wchar_t kSeparator[] = L"_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _";
const wchar_t kEntryEnd[] = L"**********************************************";
const wchar_t kLineEnd[] = L"\n";

// |value| in decimal, left-padded with '0' to at least |width| digits.
void AppendNumber(std::wstring& out, unsigned value, std::size_t width)
{
    std::wstring digits = std::to_wstring(value);
    if (digits.size() < width)
        out.append(width - digits.size(), L'0');
    out += digits;
}

// What an embedded NUL character becomes in the file: U+2400 SYMBOL FOR
// NULL, so that the line stays whole and readable.
const char kNulSymbol[] = "\xE2\x90\x80";

// |text| as UTF-8, every NUL character written as kNulSymbol.
std::string ToUtf8WithoutNul(const std::wstring& text)
{
    std::size_t nul = text.find(L'\0');
    if (nul == std::wstring::npos)
        return tavodb::ToUtf8String(text);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        out += tavodb::ToUtf8String(text.substr(start, nul - start));
        if (nul == std::wstring::npos)
            return out;
        out += kNulSymbol;
        start = nul + 1;
        nul = text.find(L'\0', start);
    }
}

// The file's bytes for |text|: UTF-8, every line feed written as CR LF, as a
// text-mode stream writes it (line breaks inside an SQL text included).
std::string ToFileBytes(const std::wstring& text)
{
    const std::string utf8 = ToUtf8WithoutNul(text);
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 16 + 8);
    for (const char c : utf8) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

CTAVODBLog& CTAVODBLog::GetInstance()
{
    // Never destroyed: a failure logged from another static object's
    // destructor, or by a thread still running while the process ends, is
    // written (or quietly dropped), never a use of a destroyed object.
    static CTAVODBLog* const instance = new CTAVODBLog;
    return *instance;
}

std::wstring CTAVODBLog::GetLogPath(const std::wstring& moduleName)
{
    std::wstring path;
    if (!tavodb::platform::FindLoadedModulePath(moduleName, path))
        return std::wstring();
    const std::size_t cut = path.rfind(tavodb::platform::kModuleSeparator);
    path.erase(cut == std::wstring::npos ? 0 : cut);
    path += tavodb::platform::kModuleSeparator;
    path += moduleName;
    path += L".log";
    return path;
}

bool CTAVODBLog::WriteStartupBlock(const std::wstring& moduleName)
{
    // Logging never changes what the caller returns or raises: a block that
    // cannot even be built in memory is skipped like one that cannot be written.
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strModuleName = moduleName;
        return WriteStartupBlockLocked();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CTAVODBLog::WriteStartupBlockLocked()
{

    std::wstring executable;
    if (!tavodb::platform::QueryExecutablePath(executable))
        return false;
    const std::wstring path = GetLogPath(m_strModuleName);
    if (path.empty())
        return false;

    const tavodb::platform::LocalTime now = tavodb::platform::ReadLocalTime();
    std::wstring block;
    block += kSeparator;
    block += kLineEnd;
    block += executable;
    block += kLineEnd;
    AppendNumber(block, now.year, 0);
    block += L'\u5E74';  // year
    AppendNumber(block, now.month, 2);
    block += L'\u6708';  // month
    AppendNumber(block, now.day, 2);
    block += L'\u65E5';  // day
    block += kLineEnd;
    block += kLineEnd;
    return tavodb::platform::WriteFileBytes(path, ToFileBytes(block), false);
}

bool CTAVODBLog::WriteEntry(std::int32_t code, const std::wstring& sql, const std::wstring& message)
{
    // As for the start-up block: an entry too large for the memory left
    // (a long statement in a 32-bit host) is skipped, never raised.
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        return WriteEntryLocked(code, sql, message);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CTAVODBLog::WriteEntryLocked(std::int32_t code, const std::wstring& sql, const std::wstring& message)
{
    if (m_strModuleName.empty())
        return false;
    const std::wstring path = GetLogPath(m_strModuleName);
    if (path.empty())
        return false;

    const tavodb::platform::LocalTime now = tavodb::platform::ReadLocalTime();
    std::wstring entry;
    entry.reserve(96 + sql.size() + message.size());
    entry += L"Time: ";
    AppendNumber(entry, now.year, 0);
    entry += L'-';
    AppendNumber(entry, now.month, 2);
    entry += L'-';
    AppendNumber(entry, now.day, 2);
    entry += L' ';
    AppendNumber(entry, now.hour, 2);
    entry += L':';
    AppendNumber(entry, now.minute, 2);
    entry += L':';
    AppendNumber(entry, now.second, 2);
    entry += kLineEnd;
    entry += L"ID  : ";
    entry += std::to_wstring(code);
    entry += kLineEnd;
    entry += L"SQL : ";
    entry += sql;
    entry += kLineEnd;
    entry += L"MSG : ";
    entry += message;
    entry += kLineEnd;
    entry += kEntryEnd;
    entry += kLineEnd;
    return tavodb::platform::WriteFileBytes(path, ToFileBytes(entry), true);
}
