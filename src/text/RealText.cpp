#include "text/RealText.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

namespace tavodb {

namespace {

// True when long double arithmetic keeps 64 bits of mantissa or more right
// now: not in the MSVC ABI (long double is double), nor on an x87 whose
// precision control was set to 53 bits. Asked each time, as the host may
// change the control word; SQLite's digits change with it.
bool ExtendedLongDouble()
{
#if LDBL_MANT_DIG < 64
    return false;
#else
    volatile long double one = 1.0L;
    volatile long double tiny = 1.0L / 1152921504606846976.0L;  // 2^-60
    return one + tiny != one;
#endif
}

wchar_t* WriteExponent(int exponent, wchar_t* out)
{
    *out++ = L'e';
    if (exponent < 0) {
        *out++ = L'-';
        exponent = -exponent;
    } else {
        *out++ = L'+';
    }
    if (exponent >= 100) {
        *out++ = static_cast<wchar_t>(L'0' + exponent / 100);
        exponent %= 100;
    }
    *out++ = static_cast<wchar_t>(L'0' + exponent / 10);
    *out++ = static_cast<wchar_t>(L'0' + exponent % 10);
    return out;
}

} // namespace

std::size_t RenderReal(double value, wchar_t* out)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude >= DBL_MIN) || !(magnitude < DBL_MAX)) {
        if (value == 0.0 && !std::signbit(value)) {
            out[0] = L'0';
            out[1] = L'.';
            out[2] = L'0';
            out[3] = L'\0';
            return 3;
        }
        return 0;  // -0.0, subnormals, infinities, NaN: SQLite's own
    }
    const bool extended = ExtendedLongDouble();
    if (extended ? magnitude >= 1e100 : (magnitude < 1.0 || magnitude >= 1e15))
        return 0;

    // The shortest decimal that reads back as |magnitude|: d[.ddd]e(+|-)XX.
    char shortest[40];
    const std::to_chars_result made =
        std::to_chars(shortest, shortest + sizeof shortest, magnitude, std::chars_format::scientific);
    if (made.ec != std::errc())
        return 0;
    int digits[20];
    int count = 0;
    const char* p = shortest;
    digits[count++] = *p++ - '0';
    if (*p == '.') {
        for (++p; *p != 'e' && count < 20; ++p)
            digits[count++] = *p - '0';
    }
    if (*p != 'e' || count > 17)
        return 0;
    ++p;
    const bool negativeExponent = *p == '-';
    ++p;
    int exponent = 0;
    for (; p < made.ptr; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (negativeExponent)
        exponent = -exponent;

    // The digits after the fifteenth, in hundredths of its unit: far enough
    // from the middle (50), rounding the shortest decimal and rounding the
    // double give the same fifteen digits, and so does SQLite.
    const int rest = (count > 15 ? digits[15] * 10 : 0) + (count > 16 ? digits[16] : 0);
    if (extended ? (rest > 37 && rest < 63) : (rest > 8 && rest < 92))
        return 0;
    if (count > 15)
        count = 15;
    if (rest >= 50) {
        int i = 14;
        while (i >= 0 && digits[i] == 9)
            digits[i--] = 0;
        if (i < 0)
            return 0;  // rounds to a power of ten: SQLite's own
        ++digits[i];
    }
    while (count > 1 && digits[count - 1] == 0)
        --count;

    wchar_t* o = out;
    if (value < 0)
        *o++ = L'-';
    if (exponent < -4 || exponent > 14) {
        *o++ = static_cast<wchar_t>(L'0' + digits[0]);
        *o++ = L'.';
        if (count == 1)
            *o++ = L'0';
        for (int i = 1; i < count; ++i)
            *o++ = static_cast<wchar_t>(L'0' + digits[i]);
        o = WriteExponent(exponent, o);
    } else if (exponent >= 0) {
        int i = 0;
        for (; i <= exponent; ++i)
            *o++ = static_cast<wchar_t>(L'0' + (i < count ? digits[i] : 0));
        *o++ = L'.';
        if (i >= count)
            *o++ = L'0';
        for (; i < count; ++i)
            *o++ = static_cast<wchar_t>(L'0' + digits[i]);
    } else {
        *o++ = L'0';
        *o++ = L'.';
        for (int z = -1; z > exponent; --z)
            *o++ = L'0';
        for (int i = 0; i < count; ++i)
            *o++ = static_cast<wchar_t>(L'0' + digits[i]);
    }
    *o = L'\0';
    return static_cast<std::size_t>(o - out);
}

} // namespace tavodb
