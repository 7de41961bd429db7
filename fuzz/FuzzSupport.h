// Helpers shared by the fuzz targets: a UTF-8 codec of their own to build and
// check wide text, and, for the targets that drive a database object, a
// scratch folder, a guard that keeps SQLite's work per input bounded, release
// of everything the library hands out, and the check of a raised exception.
#ifndef TAVODB_FUZZ_FUZZSUPPORT_H
#define TAVODB_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavofuzz {

// Reports a broken property and stops the process, so the fuzzer keeps the
// input that broke it.
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz property violated: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool holds, const char* what)
{
    if (!holds)
        Fail(what);
}

constexpr char32_t kReplacement = 0xFFFD;

inline bool IsScalarValue(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Appends the code point |c| (a scalar value) as wide text: one unit where
// wchar_t holds code points, a surrogate pair above U+FFFF where it is UTF-16.
inline void AppendCodePoint(std::wstring& out, char32_t c)
{
    if (sizeof(wchar_t) == 2 && c > 0xFFFF) {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<wchar_t>(c);
    }
}

// Decodes |size| bytes of UTF-8: every well-formed sequence to its code point,
// every maximal ill-formed subsequence (the longest start of a well-formed
// sequence, or else one byte) to one U+FFFD.
inline std::wstring DecodeUtf8(const unsigned char* bytes, std::size_t size)
{
    std::wstring out;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i++];
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            continue;
        }
        std::size_t trailing;
        char32_t value;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            value = lead & 0x0Fu;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            value = lead & 0x07u;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            AppendCodePoint(out, kReplacement);
            continue;
        }
        bool whole = true;
        for (std::size_t k = 0; k < trailing; ++k, low = 0x80, high = 0xBF) {
            if (i >= size || bytes[i] < low || bytes[i] > high) {
                whole = false;
                break;
            }
            value = (value << 6) | (bytes[i++] & 0x3Fu);
        }
        AppendCodePoint(out, whole ? value : kReplacement);
    }
    return out;
}

inline std::wstring DecodeUtf8(const std::string& bytes)
{
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Encodes wide text as UTF-8; a unit that is no scalar value (a lone
// surrogate, a value above U+10FFFF or below zero) encodes as U+FFFD.
inline std::string EncodeUtf8(const std::wstring& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t next = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                    ++i;
                }
            }
        }
        if (!IsScalarValue(c))
            c = kReplacement;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// True when |bytes| is well-formed UTF-8.
inline bool IsValidUtf8(const std::string& bytes)
{
    // Decoding and encoding again gives the same bytes exactly then: an
    // ill-formed part comes back as EF BF BD, which it cannot have been.
    return EncodeUtf8(DecodeUtf8(bytes)) == bytes;
}

// True when |haystack| holds |needle| (lower-case ASCII), ignoring ASCII case.
inline bool ContainsWordIgnoringCase(const unsigned char* haystack, std::size_t size, const char* needle)
{
    const std::string word(needle);
    if (word.size() > size)
        return false;
    for (std::size_t start = 0; start + word.size() <= size; ++start) {
        std::size_t k = 0;
        for (; k < word.size(); ++k) {
            unsigned char c = haystack[start + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char>(c - 'A' + 'a');
            if (c != static_cast<unsigned char>(word[k]))
                break;
        }
        if (k == word.size())
            return true;
    }
    return false;
}

} // namespace tavofuzz

#endif // TAVODB_FUZZ_FUZZSUPPORT_H
