// UTF-8 <-> UTF-32 codec for systems whose wchar_t holds a code point.
//
// Behaves like Windows' MultiByteToWideChar / WideCharToMultiByte with the
// UTF-8 code page and no flags: each maximal ill-formed subsequence of the
// UTF-8 input decodes to one U+FFFD, and a value that is a surrogate or above
// U+10FFFF encodes as U+FFFD.
//
// Most text that passes through here is ASCII (statements, numbers, names),
// so every path first measures the leading ASCII run sixteen characters at a
// time and copies it without further tests; only the rest is decoded or
// encoded one sequence at a time.
#include "platform/platform.h"

#include <cstring>
#include <cwchar>
#include <new>

// TAVODB_SCALAR_CODEC: the plain C++ blocks even where SSE2 is there (the
// tests build it so, to cover the path of other processors).
#if defined(__SSE2__) && !defined(TAVODB_SCALAR_CODEC)
#define TAVODB_SSE2_BLOCKS 1
#include <emmintrin.h>
#endif

static_assert(sizeof(wchar_t) == 4, "the POSIX codec expects 32-bit wchar_t");

#if defined(__GNUC__)
#define TAVODB_NOINLINE __attribute__((noinline))
#else
#define TAVODB_NOINLINE
#endif

namespace tavodb::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Bytes beyond one that |c| takes in UTF-8, without branches. A surrogate or
// a value above U+10FFFF counts as its U+FFFD: 3 bytes.
inline std::size_t ExtraBytes(char32_t c)
{
    return static_cast<std::size_t>(c >= 0x80) + static_cast<std::size_t>(c >= 0x800) +
           static_cast<std::size_t>(c >= 0x10000 && c <= 0x10FFFF);
}

// ---- Blocks of kBlock ASCII characters ------------------------------------
//
// With SSE2 where the compiler targets it; else with words and plain loops.

constexpr std::size_t kBlock = 16;

#if defined(TAVODB_SSE2_BLOCKS)

// True when the kBlock bytes at |p| are all ASCII.
inline bool IsAsciiBlock(const unsigned char* p)
{
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
}

// True when the kBlock characters at |text| are all ASCII.
inline bool IsAsciiBlock(const wchar_t* text)
{
    const auto* from = reinterpret_cast<const __m128i*>(text);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(from), _mm_loadu_si128(from + 1)),
                                     _mm_or_si128(_mm_loadu_si128(from + 2), _mm_loadu_si128(from + 3)));
    const __m128i above = _mm_and_si128(any, _mm_set1_epi32(~0x7F));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(above, _mm_setzero_si128())) == 0xFFFF;
}

// Widens the kBlock ASCII bytes at |p|.
inline void WidenBlock(const unsigned char* p, wchar_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    auto* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high, zero));
}

// Narrows the kBlock ASCII characters at |text| (IsAsciiBlock holds).
inline void NarrowBlock(const wchar_t* text, char* out)
{
    const auto* from = reinterpret_cast<const __m128i*>(text);
    // Every unit is below 0x80, so neither pack saturates.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_loadu_si128(from), _mm_loadu_si128(from + 1)),
                                           _mm_packs_epi32(_mm_loadu_si128(from + 2), _mm_loadu_si128(from + 3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// The bytes beyond one per character that the kBlock characters at |text|
// take in UTF-8, as ExtraBytes counts them.
inline std::size_t ExtraBytesOfBlock(const wchar_t* text)
{
    // Unsigned comparisons, as signed ones of values with the top bit flipped.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const auto bound = [&flip](unsigned value) {
        return _mm_xor_si128(_mm_set1_epi32(static_cast<int>(value)), flip);
    };
    const __m128i above7F = bound(0x7F);
    const __m128i above7FF = bound(0x7FF);
    const __m128i aboveFFFF = bound(0xFFFF);
    const __m128i above10FFFF = bound(0x10FFFF);
    const auto* from = reinterpret_cast<const __m128i*>(text);
    __m128i sum = _mm_setzero_si128();  // each true test adds -1
    for (int k = 0; k < 4; ++k) {
        const __m128i c = _mm_xor_si128(_mm_loadu_si128(from + k), flip);
        const __m128i astral = _mm_andnot_si128(_mm_cmpgt_epi32(c, above10FFFF), _mm_cmpgt_epi32(c, aboveFFFF));
        sum = _mm_add_epi32(sum, _mm_cmpgt_epi32(c, above7F));
        sum = _mm_add_epi32(sum, _mm_cmpgt_epi32(c, above7FF));
        sum = _mm_add_epi32(sum, astral);
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::size_t>(-_mm_cvtsi128_si32(sum));
}

#else

inline bool IsAsciiBlock(const unsigned char* p)
{
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + sizeof a, sizeof b);
    return ((a | b) & kHighBits) == 0;
}

inline bool IsAsciiBlock(const wchar_t* text)
{
    std::uint32_t any = 0;
    for (std::size_t k = 0; k < kBlock; ++k)
        any |= static_cast<std::uint32_t>(text[k]);
    return any < 0x80;
}

inline void WidenBlock(const unsigned char* p, wchar_t* out)
{
    for (std::size_t k = 0; k < kBlock; ++k)
        out[k] = static_cast<wchar_t>(p[k]);
}

inline void NarrowBlock(const wchar_t* text, char* out)
{
    for (std::size_t k = 0; k < kBlock; ++k)
        out[k] = static_cast<char>(text[k]);
}

inline std::size_t ExtraBytesOfBlock(const wchar_t* text)
{
    std::size_t extra = 0;
    for (std::size_t k = 0; k < kBlock; ++k)
        extra += ExtraBytes(static_cast<char32_t>(text[k]));
    return extra;
}

#endif

// ---- ASCII runs -------------------------------------------------------------

// Length of the leading run of ASCII bytes of the |length| bytes at |p|.
std::size_t AsciiPrefix(const unsigned char* p, std::size_t length)
{
    std::size_t i = 0;
    while (i + kBlock <= length && IsAsciiBlock(p + i))
        i += kBlock;
    if (i + sizeof(std::uint64_t) <= length) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if ((word & kHighBits) == 0)
            i += sizeof word;
    }
    while (i < length && p[i] < 0x80)
        ++i;
    return i;
}

// Length of the leading run of ASCII characters of the |length| at |text|.
std::size_t AsciiPrefix(const wchar_t* text, std::size_t length)
{
    std::size_t i = 0;
    while (i + kBlock <= length && IsAsciiBlock(text + i))
        i += kBlock;
    while (i < length && static_cast<char32_t>(text[i]) < 0x80)
        ++i;
    return i;
}

// Widens the |count| ASCII bytes at |p|.
void WidenAscii(const unsigned char* p, std::size_t count, wchar_t* out)
{
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
        WidenBlock(p + i, out + i);
    for (; i < count; ++i)
        out[i] = static_cast<wchar_t>(p[i]);
}

// Narrows the |count| ASCII characters at |text|.
void NarrowAscii(const wchar_t* text, std::size_t count, char* out)
{
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
        NarrowBlock(text + i, out + i);
    for (; i < count; ++i)
        out[i] = static_cast<char>(text[i]);
}

// ---- UTF-8 -> wide ----------------------------------------------------------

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

// One pass over the UTF-8 bytes from |p| to |end|: the number of wide
// characters they decode to, and whether they are well formed, in which case
// a fill may skip validation.
struct Utf8Scan
{
    std::size_t units;
    bool wellFormed;
};

Utf8Scan ScanUtf8(const unsigned char* p, const unsigned char* const end)
{
    Utf8Scan scan{0, true};
    while (p < end) {
        if (*p < 0x80) {
            const std::size_t ascii = AsciiPrefix(p, static_cast<std::size_t>(end - p));
            scan.units += ascii;
            p += ascii;
            if (p == end)
                break;
        }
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

// Decodes the well-formed UTF-8 from |p| to |end| into |out|, with its
// terminator; |out| holds exactly the units that ScanUtf8 counted, plus one.
void DecodeWellFormed(const unsigned char* p, const unsigned char* const end, wchar_t* out)
{
    while (p < end) {
        unsigned char lead = *p;
        if (lead < 0x80) {
            // An ASCII run: whole blocks, then byte by byte to its end.
            while (end - p >= static_cast<std::ptrdiff_t>(kBlock) && IsAsciiBlock(p)) {
                WidenBlock(p, out);
                p += kBlock;
                out += kBlock;
            }
            while (p < end && *p < 0x80)
                *out++ = static_cast<wchar_t>(*p++);
            if (p == end)
                break;
            lead = *p;
        }
        if (lead < 0xE0) {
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

// ---- wide -> UTF-8 ----------------------------------------------------------

// The bytes of the UTF-8 form of the |length| characters at |text|, its
// terminator included, given that the first |ascii| are ASCII.
std::size_t Utf8SizeFrom(const wchar_t* text, std::size_t length, std::size_t ascii)
{
    std::size_t size = length + 1;
    std::size_t i = ascii;
    for (; i + kBlock <= length; i += kBlock) {
        if (!IsAsciiBlock(text + i))
            size += ExtraBytesOfBlock(text + i);
    }
    for (; i < length; ++i)
        size += ExtraBytes(static_cast<char32_t>(text[i]));
    return size;
}

// Encodes the wide text from |text| to |end| into |out|, writing no further
// than |last|, where the terminator goes. A character that does not fit
// whole ends the output. Returns where the terminator went.
char* EncodeRange(const wchar_t* text, const wchar_t* const end, char* out, char* const last)
{
    while (text < end) {
        if (static_cast<char32_t>(*text) < 0x80) {
            std::size_t ascii = AsciiPrefix(text, static_cast<std::size_t>(end - text));
            if (ascii > static_cast<std::size_t>(last - out))
                ascii = static_cast<std::size_t>(last - out);
            NarrowAscii(text, ascii, out);
            text += ascii;
            out += ascii;
            if (text == end || out == last)
                break;
        }
        char32_t c = static_cast<char32_t>(*text++);
        const std::size_t size = 1 + ExtraBytes(c);
        if (static_cast<std::size_t>(last - out) < size)
            break;
        if (size == 3 && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            c = kReplacement;
        switch (size) {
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
    return out;
}

// NewDecodedArray past a leading ASCII run of |ascii| of the |length| bytes
// at |p|. Kept out of line, so that the all-ASCII path stays a short one.
TAVODB_NOINLINE wchar_t* NewDecodedMixed(const unsigned char* p, std::size_t length, std::size_t ascii,
                                         std::size_t spare)
{
    const Utf8Scan rest = ScanUtf8(p + ascii, p + length);
    const std::size_t size = ascii + rest.units + 1;
    auto* out = new wchar_t[size + spare];
    if (rest.wellFormed) {
        WidenAscii(p, ascii, out);
        DecodeWellFormed(p + ascii, p + length, out + ascii);
    } else {
        DecodeUtf8(reinterpret_cast<const char*>(p), out, size);
    }
    return out;
}

// NewEncodedArray past a leading ASCII run of |ascii| of the |length|
// characters at |text|, out of line like NewDecodedMixed.
TAVODB_NOINLINE char* NewEncodedMixed(const wchar_t* text, std::size_t length, std::size_t ascii)
{
    const std::size_t size = Utf8SizeFrom(text, length, ascii);
    char* out = new (std::nothrow) char[size];
    if (out == nullptr)
        return nullptr;
    NarrowAscii(text, ascii, out);
    EncodeRange(text + ascii, text + length, out + ascii, out + size - 1);
    return out;
}

} // namespace

std::size_t WideSize(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    return ScanUtf8(p, p + std::strlen(text)).units + 1;
}

wchar_t* NewDecodedArray(const char* text, std::size_t spare)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = std::strlen(text);
    const std::size_t ascii = AsciiPrefix(p, length);
    if (ascii != length)
        return NewDecodedMixed(p, length, ascii, spare);
    // All ASCII, the most common cell: one copy.
    auto* out = new wchar_t[length + 1 + spare];
    WidenAscii(p, length, out);
    out[length] = L'\0';
    return out;
}

namespace {

// Decodes the UTF-8 from |p| to |end| into |out|, writing no further than
// |last|, where the terminator goes. Returns the terminator's place.
wchar_t* DecodeRange(const unsigned char* p, const unsigned char* const end, wchar_t* out, wchar_t* const last)
{
    while (p < end && out < last) {
        if (*p < 0x80) {
            std::size_t ascii = AsciiPrefix(p, static_cast<std::size_t>(end - p));
            if (ascii > static_cast<std::size_t>(last - out))
                ascii = static_cast<std::size_t>(last - out);
            WidenAscii(p, ascii, out);
            p += ascii;
            out += ascii;
            if (p == end || out == last)
                break;
        }
        char32_t c;
        std::size_t used = FastSequence(p, end, c);
        if (used == 0)
            used = DecodeSequence(p, end, c);
        p += used;
        *out++ = static_cast<wchar_t>(c);
    }
    *out = L'\0';
    return out;
}

} // namespace

void DecodeUtf8(const char* text, wchar_t* out, std::size_t room)
{
    if (room == 0)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    DecodeRange(p, p + std::strlen(text), out, out + room - 1);
}

std::size_t DecodeUtf8Bytes(const char* text, std::size_t length, wchar_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const std::size_t ascii = AsciiPrefix(p, length);
    WidenAscii(p, ascii, out);
    if (ascii == length) {
        out[length] = L'\0';
        return length;
    }
    return static_cast<std::size_t>(DecodeRange(p + ascii, p + length, out + ascii, out + length) - out);
}

bool EncodesExactly(const std::wstring& text)
{
    for (const wchar_t unit : text) {
        const auto value = static_cast<std::uint32_t>(unit);
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
    }
    return true;
}

std::size_t Utf8Size(const wchar_t* text)
{
    const std::size_t length = std::wcslen(text);
    return Utf8SizeFrom(text, length, AsciiPrefix(text, length));
}

void EncodeUtf8(const wchar_t* text, char* out, std::size_t room)
{
    if (room == 0)
        return;
    EncodeRange(text, text + std::wcslen(text), out, out + room - 1);
}

std::size_t Utf8Length(const wchar_t* text, std::size_t length)
{
    return Utf8SizeFrom(text, length, AsciiPrefix(text, length)) - 1;
}

void EncodeUtf8Length(const wchar_t* text, std::size_t length, char* out, std::size_t bytes)
{
    EncodeRange(text, text + length, out, out + bytes);
}

std::size_t EncodeUtf8Bounded(const wchar_t* text, std::size_t length, char* out)
{
    return static_cast<std::size_t>(EncodeRange(text, text + length, out, out + length * kMostUtf8BytesPerWide) - out);
}

char* NewEncodedArray(const wchar_t* text)
{
    const std::size_t length = std::wcslen(text);
    const std::size_t ascii = AsciiPrefix(text, length);
    if (ascii != length)
        return NewEncodedMixed(text, length, ascii);
    // All ASCII, the most common statement: one copy.
    char* out = new (std::nothrow) char[length + 1];
    if (out == nullptr)
        return nullptr;
    NarrowAscii(text, length, out);
    out[length] = '\0';
    return out;
}

} // namespace tavodb::platform
