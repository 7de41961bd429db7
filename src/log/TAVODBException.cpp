/*
 * Carries an error code and message, fixed at construction, to whoever catches the exception.
 */
#include "TAVODB.h"

#include <utility>

CTAVODBException::CTAVODBException(ETAVODBError code, std::wstring msg)
    : m_strMsg(std::move(msg)), m_eCode(code)
{
}

CTAVODBException::CTAVODBException(const CTAVODBException& other) = default;

CTAVODBException& CTAVODBException::operator=(const CTAVODBException& other) = default;

CTAVODBException::~CTAVODBException() = default;

ETAVODBError CTAVODBException::GetID()
{
    return m_eCode;
}

// Returns a copy, so the text stays valid after the exception is destroyed.
std::wstring CTAVODBException::GetMsg()
{
    return m_strMsg;
}
