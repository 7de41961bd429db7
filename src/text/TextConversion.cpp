/*
 * Converts text between wide strings and UTF-8, handing out either new[] arrays that the caller
 * must free or standard strings that are sized first and then filled.
 */
#include "text/TextConversion.h"

#include "platform/platform.h"

namespace tavodb {

char* CopyToUTF8(const wchar_t* text)
{
    if (text == nullptr)
        return nullptr;
    return platform::NewEncodedArray(text);
}

wchar_t* CopyToWide(const char* text)
{
    return platform::NewDecodedArray(text, 1);
}

wchar_t* MakeEmptyCell()
{
    return new wchar_t[1]{L'\0'};
}

std::wstring ConvertErrorMsg(const char* message)
{
    return ToWideString(message);
}

std::wstring ToWideString(const char* text)
{
    if (text == nullptr)
        return std::wstring();
    // The size counts the terminator, so "abc" gives 4 elements and pop_back leaves 3; empty text
    // still has one to drop.
    std::wstring out(platform::WideSize(text), L'\0');
    platform::DecodeUtf8(text, out.data(), out.size());
    out.pop_back();  // the decoded terminator; std::wstring keeps its own
    return out;
}

std::string ToUtf8String(const std::wstring& text)
{
    std::string out(platform::Utf8Size(text.c_str()), '\0');
    platform::EncodeUtf8(text.c_str(), out.data(), out.size());
    out.pop_back();
    return out;
}

} // namespace tavodb
