/* stdlib.h - wrapper for the 32-bit MSVC-ABI build: on x86, Wine's <stdlib.h> declares div and
   ldiv as returning a 64-bit integer (inside inline wrappers) and makes them macros; UCRT
   declares the functions themselves (an 8-byte struct comes back in edx:eax either way). */
#pragma once
#define div __tavodb_wine_div
#define ldiv __tavodb_wine_ldiv
#include_next <stdlib.h>
#undef div
#undef ldiv
#ifdef __cplusplus
extern "C" {
#endif
_ACRTIMP div_t __cdecl div(int, int);
_ACRTIMP ldiv_t __cdecl ldiv(long, long);
#ifdef __cplusplus
}
#endif
