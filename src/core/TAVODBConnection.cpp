#include "core/TAVODBConnection.h"

#include "log/TAVODBLog.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <sqlite3.h>

#include <new>

namespace {
constexpr std::size_t kInitialScratch = 1024;
}

CTAVODBConnection::CTAVODBConnection()
    : m_pDB(nullptr), m_pScratch(new (std::nothrow) char[kInitialScratch]), m_nScratchCapacity(0)
{
    if (m_pScratch != nullptr)
        m_nScratchCapacity = kInitialScratch;
}

CTAVODBConnection::~CTAVODBConnection()
{
    // The owner has closed the handle. Only the containers' own storage goes:
    // the cells that their rows point to belong to the host.
    delete[] m_pScratch;
}

const char* CTAVODBConnection::ConvertToUTF8(const wchar_t* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t length = tavodb::platform::Utf8Size(text);  // with terminator
    const std::size_t needed = length + 1;
    if (needed > m_nScratchCapacity) {
        delete[] m_pScratch;
        m_nScratchCapacity = 0;
        m_pScratch = new (std::nothrow) char[needed];
        if (m_pScratch == nullptr)
            return nullptr;
        m_nScratchCapacity = needed;
    }
    tavodb::platform::EncodeUtf8(text, m_pScratch, length);
    return m_pScratch;
}

void CTAVODBConnection::FailOpen(int code, const std::wstring& message)
{
    CTAVODBLog::GetInstance().WriteEntry(code, std::wstring(), message);
    throw CTAVODBException(TAVODB_OK, message);
}

bool CTAVODBConnection::OpenDB(const wchar_t* name)
{
    if (m_pDB != nullptr)
        return true;
    const char* utf8 = ConvertToUTF8(name);
    if (utf8 == nullptr)
        throw std::bad_alloc();
    const int code = sqlite3_open(utf8, &m_pDB);
    if (code == SQLITE_OK)
        return true;
    // Without a handle SQLite could allocate nothing, not even the message.
    const std::wstring message =
        m_pDB != nullptr ? tavodb::ConvertErrorMsg(sqlite3_errmsg(m_pDB)) : std::wstring(L"out of memory");
    CloseDB();
    FailOpen(code, message);
}

void CTAVODBConnection::CloseDB()
{
    if (m_pDB == nullptr)
        return;
    sqlite3_close(m_pDB);
    m_pDB = nullptr;
}
