// Fuzzes the conversions between wide text and UTF-8. The input is read
// three ways: as UTF-8 bytes (possibly malformed), as valid wide text (four
// bytes per code point, taken modulo U+110000, surrogates skipped), and as
// raw wide units (any value). Checked:
//  - valid wide text survives wide -> UTF-8 -> wide unchanged, and its UTF-8
//    is the standard encoding;
//  - a wide unit that is no scalar value encodes as U+FFFD, nothing else
//    changes, and the result is valid UTF-8;
//  - UTF-8 decodes to valid characters only, each maximal ill-formed
//    subsequence to one U+FFFD; valid UTF-8 decodes without any U+FFFD that
//    the input did not spell out, and encodes back to the same bytes;
//    decode(encode(decode(x))) == decode(x);
//  - a connection's reusable statement buffer holds the same UTF-8 as a
//    fresh copy, however it grew over earlier inputs;
//  - the sizes the codec announces are the sizes it writes, and a smaller
//    room is never overrun.
#include "FuzzSupport.h"

#include "core/TAVODBConnection.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

using namespace tavofuzz;

namespace {

std::wstring Decoded(const std::string& utf8)
{
    const std::unique_ptr<wchar_t[]> cell(tavodb::CopyToWide(utf8.c_str()));
    return std::wstring(cell.get());
}

std::string Encoded(const std::wstring& text)
{
    const std::unique_ptr<char[]> bytes(tavodb::CopyToUTF8(text.c_str()));
    Check(bytes != nullptr, "CopyToUTF8 gave null for a text");
    return std::string(bytes.get());
}

std::size_t CountOf(const std::wstring& text, wchar_t c)
{
    std::size_t count = 0;
    for (const wchar_t unit : text)
        count += unit == c ? 1 : 0;
    return count;
}

std::size_t CountOf(const std::string& bytes, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = bytes.find(part); at != std::string::npos; at = bytes.find(part, at + part.size()))
        ++count;
    return count;
}

bool HoldsOnlyScalarValues(const std::wstring& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        if (sizeof(wchar_t) == 2) {
            const char32_t unit = c & 0xFFFF;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const bool paired = i + 1 < text.size() &&
                                    (static_cast<char32_t>(text[i + 1]) & 0xFFFF) >= 0xDC00 &&
                                    (static_cast<char32_t>(text[i + 1]) & 0xFFFF) <= 0xDFFF;
                if (!paired)
                    return false;
                ++i;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
        } else if (!IsScalarValue(c)) {
            return false;
        }
    }
    return true;
}

std::uint32_t ReadWord(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Valid wide text from the input: one code point per four bytes.
std::wstring ValidWideText(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const char32_t c = ReadWord(data + i) % 0x110000u;
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
            continue;
        AppendCodePoint(text, c);
    }
    return text;
}

// Wide units of any value (but zero, the terminator) from the input.
std::wstring RawWideText(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t i = 0; i + sizeof(wchar_t) <= size; i += sizeof(wchar_t)) {
        wchar_t unit;
        std::memcpy(&unit, data + i, sizeof unit);
        if (unit != L'\0')
            text += unit;
    }
    return text;
}

// The statement buffer of one connection, kept across inputs.
std::string InStatementBuffer(const std::wstring& text)
{
    static CTAVODBConnection connection;
    const char* bytes = connection.ConvertToUTF8(text.c_str());
    Check(bytes != nullptr, "the statement buffer could not be had");
    Check(connection.ScratchCapacity() > std::strlen(bytes), "the statement buffer is smaller than its text");
    return std::string(bytes);
}

void CheckValidWideText(const std::wstring& text)
{
    const std::string utf8 = Encoded(text);
    Check(InStatementBuffer(text) == utf8, "the statement buffer and CopyToUTF8 disagree");
    Check(utf8 == EncodeUtf8(text), "valid wide text encodes to other bytes than standard UTF-8");
    Check(tavodb::ToUtf8String(text) == utf8, "ToUtf8String and CopyToUTF8 disagree");
    Check(tavodb::platform::Utf8Size(text.c_str()) == utf8.size() + 1, "Utf8Size is not the encoded size");
    Check(Decoded(utf8) == text, "valid wide text does not survive wide -> UTF-8 -> wide");
    Check(tavodb::ConvertErrorMsg(utf8.c_str()) == text, "ConvertErrorMsg does not give the text back");
    Check(tavodb::platform::WideSize(utf8.c_str()) == text.size() + 1, "WideSize is not the decoded size");
}

void CheckRawWideText(const std::wstring& text)
{
    const std::string utf8 = Encoded(text);
    Check(IsValidUtf8(utf8), "wide text encodes to malformed UTF-8");
    Check(InStatementBuffer(text) == utf8, "the statement buffer and CopyToUTF8 disagree");
    Check(utf8 == EncodeUtf8(text), "an unencodable wide unit does not encode as U+FFFD");
    Check(tavodb::platform::Utf8Size(text.c_str()) == utf8.size() + 1, "Utf8Size is not the encoded size");
    Check(Decoded(utf8) == DecodeUtf8(utf8), "the encoded text decodes to something else");

    // Into a smaller room: a terminated, whole-character prefix, never more.
    const std::size_t room = 1 + text.size() % (utf8.size() + 1);
    const std::unique_ptr<char[]> part(new char[room]);
    tavodb::platform::EncodeUtf8(text.c_str(), part.get(), room);
    const std::size_t length = static_cast<std::size_t>(std::find(part.get(), part.get() + room, '\0') - part.get());
    Check(length < room, "EncodeUtf8 left its room unterminated");
    const std::string prefix(part.get(), length);
    Check(utf8.compare(0, length, prefix) == 0 && IsValidUtf8(prefix),
          "EncodeUtf8 into a small room wrote no whole-character prefix");
}

void CheckUtf8Bytes(const std::string& bytes)
{
    const std::wstring text = Decoded(bytes);
    Check(HoldsOnlyScalarValues(text), "decoding gave a unit that is no character");
    Check(text == DecodeUtf8(bytes), "a malformed sequence does not decode to one U+FFFD");
    Check(tavodb::ConvertErrorMsg(bytes.c_str()) == text, "ConvertErrorMsg and CopyToWide disagree");
    Check(tavodb::platform::WideSize(bytes.c_str()) == text.size() + 1, "WideSize is not the decoded size");

    const std::string again = Encoded(text);
    Check(IsValidUtf8(again), "decoded text encodes to malformed UTF-8");
    Check(Decoded(again) == text, "decode(encode(decode(x))) differs from decode(x)");
    if (IsValidUtf8(bytes)) {
        Check(CountOf(text, static_cast<wchar_t>(kReplacement)) == CountOf(bytes, "\xEF\xBF\xBD"),
              "valid UTF-8 decoded with a U+FFFD it did not hold");
        Check(again == bytes, "valid UTF-8 does not survive UTF-8 -> wide -> UTF-8");
    }

    // Into a smaller room: a terminated prefix, never more.
    const std::size_t room = 1 + bytes.size() % (text.size() + 1);
    const std::unique_ptr<wchar_t[]> part(new wchar_t[room]);
    tavodb::platform::DecodeUtf8(bytes.c_str(), part.get(), room);
    const std::size_t length = static_cast<std::size_t>(std::find(part.get(), part.get() + room, L'\0') - part.get());
    Check(length < room, "DecodeUtf8 left its room unterminated");
    Check(text.compare(0, length, part.get(), length) == 0, "DecodeUtf8 into a small room wrote no prefix");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 16384)
        return 0;

    // As a C string: the bytes without their zeros.
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0)
            bytes += static_cast<char>(data[i]);
    }
    CheckUtf8Bytes(bytes);
    CheckValidWideText(ValidWideText(data, size));
    CheckRawWideText(RawWideText(data, size));

    // Null and empty texts.
    Check(tavodb::CopyToUTF8(nullptr) == nullptr, "CopyToUTF8 of null is not null");
    Check(tavodb::ConvertErrorMsg(nullptr).empty(), "ConvertErrorMsg of null is not empty");
    const std::unique_ptr<wchar_t[]> empty(tavodb::MakeEmptyCell());
    Check(empty[0] == L'\0', "an empty cell is not empty");
    return 0;
}
