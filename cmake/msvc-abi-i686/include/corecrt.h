/* corecrt.h - wrapper for the 32-bit MSVC-ABI build: UCRT's time_t is 64-bit on x86 as well;
   Wine's headers make it 32-bit there (_USE_32BIT_TIME_T, msvcrt's old default). */
#pragma once
#define _TIME_T_DEFINED
#include_next <corecrt.h>
#undef _USE_32BIT_TIME_T
typedef __time64_t time_t;
