// The conversions between wide text and UTF-8, and the growth rule of a
// connection's reusable statement buffer.
#include "core/TAVODBConnection.h"
#include "text/TextConversion.h"

#include "TestSupport.h"

#include <cstring>
#include <memory>

using tavotest::Utf8;

namespace {

std::wstring Decoded(const char* utf8)
{
    std::unique_ptr<wchar_t[]> cell(tavodb::CopyToWide(utf8));
    return std::wstring(cell.get());
}

std::string Encoded(const std::wstring& text)
{
    std::unique_ptr<char[]> bytes(tavodb::CopyToUTF8(text.c_str()));
    return std::string(bytes.get());
}

TEST(ScratchBuffer, StartsAt1024AndGrowsToExactlyWhatALongerTextNeeds)
{
    CTAVODBConnection connection;
    EXPECT_EQ(connection.ScratchCapacity(), 1024u);

    const std::wstring fits(1022, L'a');
    const char* first = connection.ConvertToUTF8(fits.c_str());
    EXPECT_EQ(std::strlen(first), 1022u);
    EXPECT_EQ(connection.ScratchCapacity(), 1024u);

    const std::wstring grows(1023, L'b');
    const char* grown = connection.ConvertToUTF8(grows.c_str());
    EXPECT_EQ(std::string(grown), std::string(1023, 'b'));
    EXPECT_EQ(connection.ScratchCapacity(), 1025u);

    const char* reused = connection.ConvertToUTF8(L"SELECT 1");
    EXPECT_EQ(reused, grown) << "a shorter text reuses the grown buffer";
    EXPECT_STREQ(reused, "SELECT 1");
    EXPECT_EQ(connection.ScratchCapacity(), 1025u);
}

TEST(ScratchBuffer, SizesCountUtf8BytesNotCharacters)
{
    CTAVODBConnection connection;
    const std::wstring cjk(400, L'\u4E2D');  // three bytes each
    const char* text = connection.ConvertToUTF8(cjk.c_str());
    EXPECT_EQ(std::strlen(text), 1200u);
    EXPECT_EQ(connection.ScratchCapacity(), 1202u);
    EXPECT_EQ(std::string(text), Utf8(cjk));
}

TEST(ScratchBuffer, EmptyTextIsOneZeroByteAndNullStaysNull)
{
    CTAVODBConnection connection;
    const char* empty = connection.ConvertToUTF8(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(connection.ConvertToUTF8(nullptr), nullptr);
    EXPECT_EQ(connection.ScratchCapacity(), 1024u);
}

TEST(Conversion, RoundTripsTextOfEveryWidth)
{
    const std::wstring samples[] = {
        L"",
        L"plain ASCII, 0123456789 and punctuation !#$%&()*+,-./",
        L"Grüße, façade, naïve, Ærø",
        L"漢字かなカナ한국어",
        L"emoji \U0001F600\U0001F680 and U+FFFF \uFFFF",
        std::wstring(5000, L'x') + L"\u00E9" + std::wstring(17, L'y'),
    };
    for (const std::wstring& sample : samples) {
        const std::string utf8 = Encoded(sample);
        EXPECT_EQ(utf8, Utf8(sample));
        EXPECT_EQ(Decoded(utf8.c_str()), sample);
    }
}

TEST(Conversion, NullAndEmptyInputs)
{
    EXPECT_EQ(tavodb::CopyToUTF8(nullptr), nullptr);
    std::unique_ptr<wchar_t[]> empty(tavodb::CopyToWide(""));
    EXPECT_EQ(empty[0], L'\0');
    EXPECT_EQ(tavodb::ConvertErrorMsg(nullptr), L"");
    EXPECT_EQ(tavodb::ConvertErrorMsg("no such table: \xE8\xA1\xA8"), L"no such table: \u8868");
}

TEST(Conversion, MalformedUtf8DecodesToReplacementCharacters)
{
    struct Case
    {
        const char* input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"a\x80z", L"a\uFFFDz"},              // stray continuation byte
        {"a\xFFz", L"a\uFFFDz"},              // byte that never starts a sequence
        {"a\xC3", L"a\uFFFD"},                // sequence cut by the end
        {"\xC3(", L"\uFFFD("},                // lead without its continuation
        {"\xC3\xA9\x80", L"\u00E9\uFFFD"},    // valid, then a stray byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoded(c.input), c.expected) << "input " << c.input;
}

TEST(Conversion, UnpairedSurrogateEncodesAsReplacementCharacter)
{
    std::wstring lone = L"a";
    lone += static_cast<wchar_t>(0xD800);
    lone += L"z";
    EXPECT_EQ(Encoded(lone), "a\xEF\xBF\xBDz");
}

} // namespace
