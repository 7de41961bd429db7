// Conversions between the host's wide text and SQLite's UTF-8.
//
// The conversion into a connection's reusable buffer, ConvertToUTF8, lives
// with the buffer in CTAVODBConnection; these need no state.
#ifndef TAVODB_TEXT_TEXTCONVERSION_H
#define TAVODB_TEXT_TEXTCONVERSION_H

#include <string>

namespace tavodb {

// A new[] array holding the UTF-8 form of |text|; null for a null |text| or
// when no array can be had. The caller releases it with delete[].
char* CopyToUTF8(const wchar_t* text);

// A new[] array holding |text| (never null) decoded: one element more than
// the text and its terminator, the last never written. This is the form of
// every result cell. Raises std::bad_alloc when no array can be had.
wchar_t* CopyToWide(const char* text);

// A fresh cell reading as the empty string: one element, the terminator.
wchar_t* MakeEmptyCell();

// SQLite's UTF-8 message as a wide string; the empty string for null.
std::wstring ConvertErrorMsg(const char* message);

// Any UTF-8 |text| (a column name, say) as a wide string; "" for null.
std::wstring ToWideString(const char* text);

// |text| as UTF-8 bytes, without terminator.
std::string ToUtf8String(const std::wstring& text);

} // namespace tavodb

#endif // TAVODB_TEXT_TEXTCONVERSION_H
