#include "text/RealText.h"

#include <sqlite3.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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


// Powers of ten in long double, 10^kLowestPower .. 10^kHighestPower, each
// within two roundings of 2^-64 for every twenty-seven factors: 10^27 is
// exact in a 64-bit mantissa, and so is each smaller power. The range holds
// every decimal exponent of a normal double (and one more each side, for the
// estimate's correction) and every scale to seventeen digits of one below
// 1e100.
constexpr int kLowestPower = -310;
constexpr int kHighestPower = 326;

const long double* PowersOfTen()
{
    static const auto* const table = [] {
        static long double powers[kHighestPower - kLowestPower + 1];
        long double exact[27];
        exact[0] = 1.0L;
        for (int k = 1; k < 27; ++k)
            exact[k] = exact[k - 1] * 10.0L;
        const long double step = exact[26] * 10.0L;  // 10^27
        for (int k = 0; k <= kHighestPower; ++k) {
            long double power = exact[k % 27];
            for (int j = 0; j < k / 27; ++j)
                power *= step;
            powers[k - kLowestPower] = power;
            if (-k >= kLowestPower)
                powers[-k - kLowestPower] = 1.0L / power;
        }
        return powers;
    }();
    return table;
}

// The fifteen significant digits of |magnitude| (normal, below 1e100) as
// SQLite's long double arithmetic makes them, into |digits|, and the
// decimal exponent of the first; false where that is not certain. Here the
// double is scaled to seventeen digits in long double: the result lies
// within 0.002 of a unit of the fifteenth digit of the exact value, and
// SQLite's own digits within 0.005 of it, so away from the middle between
// two fifteen-digit decimals by 0.02 both round alike.
bool ExtendedDigits(double magnitude, int* digits, int& exponent)
{
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    // floor(binary * log10(2)), then corrected by the table.
    int e = static_cast<int>((static_cast<long long>(binary) * 78913) >> 18);
    if (e - 1 < kLowestPower || e + 1 > kHighestPower)
        return false;
    const long double* const powers = PowersOfTen() - kLowestPower;
    const long double x = magnitude;
    if (x >= powers[e + 1])
        ++e;
    else if (x < powers[e])
        --e;
    if (16 - e > kHighestPower || 16 - e < kLowestPower)
        return false;
    const long double scaled = x * powers[16 - e];  // seventeen digits before the point
    if (!(scaled >= 1e16L && scaled < 1e17L))
        return false;  // too near a power of ten to tell
    const auto whole = static_cast<std::uint64_t>(scaled);
    // The part beyond the fifteenth digit, in its units.
    const long double rest = (static_cast<long double>(whole % 100) + (scaled - static_cast<long double>(whole))) / 100;
    if (rest > 0.48L && rest < 0.52L)
        return false;
    std::uint64_t fifteen = whole / 100 + (rest >= 0.5L ? 1 : 0);
    if (fifteen >= 1000000000000000ull)
        return false;  // rounds to a power of ten: SQLite's own
    for (int i = 14; i >= 0; --i) {
        digits[i] = static_cast<int>(fifteen % 10);
        fifteen /= 10;
    }
    exponent = e;
    return true;
}

// The same from the shortest decimal that reads back as |magnitude|, for
// long double as double (see the header for the bounds).
bool ShortestDigits(double magnitude, int* digits, int& exponent)
{
    if (magnitude < 1.0 || magnitude >= 1e15)
        return false;
    char shortest[40];
    const std::to_chars_result made =
        std::to_chars(shortest, shortest + sizeof shortest, magnitude, std::chars_format::scientific);
    if (made.ec != std::errc())
        return false;
    int all[20];
    int count = 0;
    const char* p = shortest;
    all[count++] = *p++ - '0';
    if (*p == '.') {
        for (++p; *p != 'e' && count < 20; ++p)
            all[count++] = *p - '0';
    }
    if (*p != 'e' || count > 17)
        return false;
    ++p;
    const bool negative = *p == '-';
    ++p;
    int e = 0;
    for (; p < made.ptr; ++p)
        e = e * 10 + (*p - '0');
    // The digits after the fifteenth, in hundredths of its unit: far enough
    // from the middle (50), rounding the shortest decimal and rounding the
    // double give the same fifteen digits, and so does SQLite.
    const int rest = (count > 15 ? all[15] * 10 : 0) + (count > 16 ? all[16] : 0);
    if (rest > 8 && rest < 92)
        return false;
    for (int i = 0; i < 15; ++i)
        digits[i] = i < count ? all[i] : 0;
    if (rest >= 50) {
        int i = 14;
        while (i >= 0 && digits[i] == 9)
            digits[i--] = 0;
        if (i < 0)
            return false;  // rounds to a power of ten: SQLite's own
        ++digits[i];
    }
    exponent = negative ? -e : e;
    return true;
}

} // namespace

bool RendersAsTested()
{
    static const bool tested = [] {
        const int version = sqlite3_libversion_number();
        return version >= kFirstTestedVersion && version <= kLastTestedVersion;
    }();
    return tested;
}

std::size_t RenderReal(double value, wchar_t* out)
{
    if (!RendersAsTested())
        return 0;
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
    int digits[15];
    int exponent = 0;
    const bool known = ExtendedLongDouble() ? magnitude < 1e100 && ExtendedDigits(magnitude, digits, exponent)
                                            : ShortestDigits(magnitude, digits, exponent);
    if (!known)
        return 0;
    int count = 15;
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
