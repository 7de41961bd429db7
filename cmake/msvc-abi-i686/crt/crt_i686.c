/* crt_i686.c - what the static part of msvcrt.lib holds for x86 beyond the kit's stand-in. */
#include <stdint.h>

extern uintptr_t __security_cookie;

/* x86 code calls the /GS check as __fastcall (the cookie in ecx); the kit's stand-in, written
   for x64, defines it __cdecl. */
void __fastcall __tavodb_check_cookie(uintptr_t cookie) __asm__("@__security_check_cookie@4");
void __fastcall __tavodb_check_cookie(uintptr_t cookie)
{
    if (cookie != __security_cookie)
        __fastfail(2 /* FAST_FAIL_STACK_COOKIE_CHECK_FAILURE */);
}
