// The conversions between wide text and UTF-8, and the growth rule of a
// connection's reusable statement buffer.
#include "core/TAVODBConnection.h"
#include "text/TextConversion.h"

#include "TestSupport.h"

#include <cstring>
#include <memory>
#include <vector>

using tavotest::Utf8;

namespace {

// CopyToWide hands over an array the caller must free, so the unique_ptr takes it before the text
// is copied out. The string is built from that pointer unchecked, so a null result must not reach
// this helper.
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

    // The capacities below follow the rule of text bytes plus two: 1022 + 2 = 1024 still fits,
    // while 1023 + 2 = 1025 grows the buffer, although 1023 bytes and one terminator would have
    // fitted.
    const std::wstring fits(1022, L'a');
    const char* first = connection.ConvertToUTF8(fits.c_str());
    EXPECT_EQ(std::strlen(first), 1022u);
    EXPECT_EQ(connection.ScratchCapacity(), 1024u);

    const std::wstring grows(1023, L'b');
    const char* grown = connection.ConvertToUTF8(grows.c_str());
    EXPECT_EQ(std::string(grown), std::string(1023, 'b'));
    EXPECT_EQ(connection.ScratchCapacity(), 1025u);

    // Results point into the connection's one buffer, so this call overwrites the text that grown
    // showed. A result has to be read or copied before the next conversion.
    const char* reused = connection.ConvertToUTF8(L"SELECT 1");
    EXPECT_EQ(reused, grown) << "a shorter text reuses the grown buffer";
    EXPECT_STREQ(reused, "SELECT 1");
    EXPECT_EQ(connection.ScratchCapacity(), 1025u);
}

TEST(ScratchBuffer, SizesCountUtf8BytesNotCharacters)
{
    CTAVODBConnection connection;
    // Counted as characters, 400 would fit in 1024; as bytes they are 400 * 3 = 1200, and the two
    // extra make 1202.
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
        // The bytes are compared before they are decoded again, since a round trip alone would
        // also pass if both directions shared one error.
        EXPECT_EQ(utf8, Utf8(sample));
        EXPECT_EQ(Decoded(utf8.c_str()), sample);
    }
}

// Texts of every length around the sizes that the conversions copy in one
// step (8 and 16 bytes or characters), with one non-ASCII character at every
// position: ASCII runs end and resume exactly where they should.
TEST(Conversion, NonAsciiCharacterAtEveryPositionOfShortTexts)
{
    // U+007F is the last value that encodes as one byte, next to inserts of two, three and four
    // bytes. Where wchar_t has 16 bits, the emoji is a surrogate pair of two units.
    const std::wstring inserts[] = {L"\u00E9", L"\u6F22", L"\U0001F600", L"\u007F"};
    for (const std::wstring& insert : inserts) {
        // With at running up to length itself, the insert also lands at the very end: 1 + 2 + ...
        // + 41 = 861 texts for each insert.
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::wstring text;
                // The letters cycle so that a block copied twice or to the wrong place changes the
                // text; one repeated letter would hide that.
                for (std::size_t i = 0; i < length; ++i)
                    text += static_cast<wchar_t>(L'a' + i % 26);
                text.insert(at, insert);
                const std::string utf8 = Encoded(text);
                ASSERT_EQ(utf8, Utf8(text)) << "length " << length << ", at " << at;
                ASSERT_EQ(Decoded(utf8.c_str()), text) << "length " << length << ", at " << at;
            }
        }
    }
}

// Values that are no character, inside long ASCII text, encode as U+FFFD, and
// the size announced for the text is the size written.
TEST(Conversion, UnencodableValuesInsideLongAsciiText)
{
    std::vector<wchar_t> bad = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF)};
    // In 16 bits these two would turn into other values: 0x110000 would become 0 and end the text,
    // and -1 would become U+FFFF, which can be encoded.
    if constexpr (sizeof(wchar_t) == 4) {
        bad.push_back(static_cast<wchar_t>(0x110000));
        bad.push_back(static_cast<wchar_t>(-1));
    }
    for (const wchar_t value : bad) {
        for (const std::size_t at : {0u, 15u, 16u, 17u, 31u, 40u}) {
            std::wstring text(48, L'q');
            text[at] = value;
            // One character gives way to three bytes, so the 48 characters become 48 - 1 + 3 = 50
            // bytes.
            std::string expected(48, 'q');
            expected.replace(at, 1, "\xEF\xBF\xBD");
            EXPECT_EQ(Encoded(text), expected) << "value " << static_cast<long>(value) << ", at " << at;
            CTAVODBConnection connection;
            const char* scratch = connection.ConvertToUTF8(text.c_str());
            ASSERT_NE(scratch, nullptr);
            EXPECT_EQ(std::string(scratch), expected);
        }
    }
}

// Malformed bytes after long ASCII runs, and ASCII after them.
TEST(Conversion, MalformedBytesBetweenLongAsciiRuns)
{
    for (const std::size_t before : {0u, 7u, 8u, 15u, 16u, 17u, 33u}) {
        for (const char* bad : {"\x80", "\xC3", "\xE6\xBC", "\xF0\x9F\x98", "\xED\xA0\x80"}) {
            const std::string ascii(before, 'k');
            const std::string input = ascii + bad + std::string(20, 'm');
            const std::wstring decoded = Decoded(input.c_str());
            const std::wstring head(before, L'k');
            const std::wstring tail(20, L'm');
            ASSERT_EQ(decoded.substr(0, before), head) << "before " << before;
            // How many U+FFFD a malformed piece yields is left open, as long as there is at least
            // one. Stopping here on a shorter result also keeps the unsigned subtractions below
            // from wrapping around.
            ASSERT_GE(decoded.size(), before + 1 + tail.size());
            EXPECT_EQ(decoded.substr(decoded.size() - tail.size()), tail) << "before " << before;
            for (std::size_t i = before; i < decoded.size() - tail.size(); ++i)
                EXPECT_EQ(decoded[i], L'\uFFFD') << "before " << before;
        }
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
    // A hex escape swallows every hex digit after it, so the character that follows must not be
    // one: \x80z ends before the z, but \x80a would be a single escape.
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
