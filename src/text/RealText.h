// SQLite's own text of a real ("%!.15g": 15 significant digits, trailing
// zeros dropped, ".0" after a whole number, an exponent below 1e-4 and from
// 1e15 on), made without SQLite wherever it is certain to be the same.
//
// SQLite makes its digits with long double arithmetic whose small errors
// can move the fifteenth digit of a value that lies near the middle between
// two fifteen-digit decimals. So this rendering finds the fifteen digits of
// the double by a road of its own, knows how far that road and SQLite's can
// each be off (in units of the fifteenth digit), and gives up (returns 0:
// the caller takes SQLite's text) unless the double lies further than both
// together from that middle. Which road and bound depends on the long double
// the process computes with, asked at run time:
//   - 64 bits of mantissa or more (x86 gcc and mingw, the x87 at full
//     precision): the double scaled to seventeen digits in long double
//     (within 0.002 of the unit); SQLite's own error below 0.005 for normal
//     values below 1e100 (from 1e100 on its scale 1e100 is inexact). Made
//     here: those values outside .48 to .52 of the unit.
//   - long double as double (the MSVC ABI, an x87 set to 53 bits, valgrind):
//     the shortest decimal that reads back as the double (std::to_chars),
//     within 0.111 of the unit; SQLite's error below 0.3 for values from 1
//     to below 1e15. Made here: those values outside .09 to .91.
// Zero, subnormals, infinities and the values that round to a power of ten
// are always left to SQLite. The differential test (test_real_text) checks
// every text made here against SQLite's own on each build.
//
// The bounds are those of SQLite's rendering as the 3.40 releases have it
// (printf.c, long double digits); later releases rewrote it. With any
// SQLite outside kFirstTestedVersion .. kLastTestedVersion (checked at run
// time: the library runs with the SQLite it finds) every text is SQLite's.
#ifndef TAVODB_TEXT_REALTEXT_H
#define TAVODB_TEXT_REALTEXT_H

#include <cstddef>

namespace tavodb {

// The SQLite releases whose rendering the bounds above are made for.
constexpr int kFirstTestedVersion = 3040000;
constexpr int kLastTestedVersion = 3040999;

// True when the SQLite in use is one of them.
bool RendersAsTested();

// Wide characters that RenderReal may write, its terminator included.
constexpr std::size_t kRealTextRoom = 32;

// Writes SQLite's text of |value| and a terminator into |out| (room for
// kRealTextRoom characters) and returns its length; 0 where this rendering
// cannot be sure to equal SQLite's (then |out| holds nothing of use).
std::size_t RenderReal(double value, wchar_t* out);

} // namespace tavodb

#endif // TAVODB_TEXT_REALTEXT_H
