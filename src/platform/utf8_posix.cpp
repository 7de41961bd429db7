// UTF-8 <-> UTF-32 codec for systems whose wchar_t holds a code point.
//
// Behaves like Windows' MultiByteToWideChar / WideCharToMultiByte with the
// UTF-8 code page and no flags: each maximal ill-formed subsequence of the
// UTF-8 input decodes to one U+FFFD, and a value that is a surrogate or above
// U+10FFFF encodes as U+FFFD. Every result cell goes through DecodeUtf8, so
// runs of ASCII take a word-at-a-time path.
#include "platform/platform.h"

#include <cstring>
#include <cwchar>

static_assert(sizeof(wchar_t) == 4, "the POSIX codec expects 32-bit wchar_t");

namespace tavodb::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Length of the leading run of ASCII bytes of the |length| bytes at |p|.
std::size_t AsciiPrefix(const unsigned char* p, std::size_t length)
{
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & kHighBits)
            break;
    }
    while (i < length && p[i] < 0x80)
        ++i;
    return i;
}

// Decodes one sequence starting at the non-ASCII byte |p[0]|, within |end|.
// Stores the code point (U+FFFD when ill-formed) and returns the bytes used.
std::size_t DecodeSequence(const unsigned char* p, const unsigned char* end, char32_t& out)
{
    const unsigned char lead = p[0];
    std::size_t need;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        else if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        out = kReplacement;
        return 1;
    }
    std::size_t used = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (p + used >= end || p[used] < low || p[used] > high) {
            out = kReplacement;
            return used;
        }
        value = (value << 6) | (p[used] & 0x3F);
        ++used;
        low = 0x80;
        high = 0xBF;
    }
    out = value;
    return used;
}

// The common well-formed sequences of two and three bytes, in a few
// comparisons; 0 for anything else, which DecodeSequence then decides.
inline std::size_t FastSequence(const unsigned char* p, const unsigned char* end, char32_t& out)
{
    const unsigned char lead = p[0];
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED) {
        if (end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            out = (static_cast<char32_t>(lead & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) |
                  static_cast<char32_t>(p[2] & 0x3F);
            return 3;
        }
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        if (end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            out = (static_cast<char32_t>(lead & 0x1F) << 6) | static_cast<char32_t>(p[1] & 0x3F);
            return 2;
        }
    }
    return 0;
}

std::size_t EncodedSize(char32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 3;  // U+FFFD stands in for the unencodable values
    return 4;
}

// One pass over UTF-8 text: its length in bytes, the number of wide
// characters it decodes to (terminator excluded), and whether it is well
// formed, in which case a fill may skip validation.
struct Utf8Scan
{
    std::size_t length;
    std::size_t units;
    bool wellFormed;
};

Utf8Scan ScanUtf8(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = std::strlen(text);
    const unsigned char* const end = p + length;
    Utf8Scan scan{length, 0, true};
    while (p < end) {
        const std::size_t ascii = AsciiPrefix(p, static_cast<std::size_t>(end - p));
        scan.units += ascii;
        p += ascii;
        if (p == end)
            break;
        char32_t c;
        std::size_t used = FastSequence(p, end, c);
        if (used == 0) {
            used = DecodeSequence(p, end, c);
            // Past the short path, U+FFFD only ever stands for bad bytes.
            scan.wellFormed = scan.wellFormed && c != kReplacement;
        }
        p += used;
        ++scan.units;
    }
    return scan;
}

// Decodes |length| bytes of well-formed UTF-8 at |p| into |out|, with its
// terminator; |out| holds exactly the units that ScanUtf8 counted, plus one.
void DecodeWellFormed(const unsigned char* p, std::size_t length, wchar_t* out)
{
    const unsigned char* const end = p + length;
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *out++ = static_cast<wchar_t>(lead);
            ++p;
        } else if (lead < 0xE0) {
            *out++ = static_cast<wchar_t>(((lead & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (lead < 0xF0) {
            *out++ = static_cast<wchar_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            *out++ = static_cast<wchar_t>(((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                          (p[3] & 0x3F));
            p += 4;
        }
    }
    *out = L'\0';
}

} // namespace

std::size_t WideSize(const char* text)
{
    return ScanUtf8(text).units + 1;
}

wchar_t* NewDecodedArray(const char* text, std::size_t spare)
{
    const Utf8Scan scan = ScanUtf8(text);
    const std::size_t size = scan.units + 1;
    auto* out = new wchar_t[size + spare];
    if (scan.wellFormed)
        DecodeWellFormed(reinterpret_cast<const unsigned char*>(text), scan.length, out);
    else
        DecodeUtf8(text, out, size);
    return out;
}

void DecodeUtf8(const char* text, wchar_t* out, std::size_t room)
{
    if (room == 0)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + std::strlen(text);
    wchar_t* const last = out + room - 1;  // the terminator's place
    while (p < end && out < last) {
        // Eight ASCII bytes at a time while both input and room last.
        while (end - p >= 8 && last - out >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & kHighBits)
                break;
            for (int k = 0; k < 8; ++k)
                out[k] = static_cast<wchar_t>(p[k]);
            p += 8;
            out += 8;
        }
        if (p == end || out == last)
            break;
        if (*p < 0x80) {
            *out++ = static_cast<wchar_t>(*p++);
            continue;
        }
        char32_t c;
        std::size_t used = FastSequence(p, end, c);
        if (used == 0)
            used = DecodeSequence(p, end, c);
        p += used;
        *out++ = static_cast<wchar_t>(c);
    }
    *out = L'\0';
}

std::size_t Utf8Size(const wchar_t* text)
{
    // Branch-free per character, so that long statements size quickly. A
    // surrogate or a value above U+10FFFF counts 3 bytes: its U+FFFD.
    const std::size_t length = std::wcslen(text);
    std::size_t size = length + 1;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        size += static_cast<std::size_t>(c >= 0x80) + static_cast<std::size_t>(c >= 0x800) +
                static_cast<std::size_t>(c >= 0x10000 && c <= 0x10FFFF);
    }
    return size;
}

void EncodeUtf8(const wchar_t* text, char* out, std::size_t room)
{
    if (room == 0)
        return;
    char* const last = out + room - 1;
    const wchar_t* const end = text + std::wcslen(text);
    for (; text < end; ++text) {
        // Eight ASCII characters at a time while both input and room last.
        while (end - text >= 8 && last - out >= 8) {
            std::uint32_t any = 0;
            for (int k = 0; k < 8; ++k)
                any |= static_cast<std::uint32_t>(text[k]);
            if (any >= 0x80)
                break;
            for (int k = 0; k < 8; ++k)
                out[k] = static_cast<char>(text[k]);
            text += 8;
            out += 8;
        }
        if (text == end)
            break;
        char32_t c = static_cast<char32_t>(*text);
        if (c < 0x80 && out < last) {
            *out++ = static_cast<char>(c);
            continue;
        }
        const std::size_t size = EncodedSize(c);
        if (static_cast<std::size_t>(last - out) < size)
            break;
        if (size == 3 && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            c = kReplacement;
        switch (size) {
        case 1:
            *out++ = static_cast<char>(c);
            break;
        case 2:
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            break;
        case 3:
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            break;
        default:
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            break;
        }
    }
    *out = '\0';
}

} // namespace tavodb::platform
