/* winnt.h - wrapper for the 32-bit MSVC-ABI build: on x86, Wine's <winnt.h> defines the 64-bit
   Interlocked* functions and two pointer ones inline, under the names of clang-cl's builtins
   (_InterlockedAnd64 ...). Its copies get other names; the Interlocked* macros then reach the
   builtins, as with MSVC. */
#pragma once
#define _InterlockedAnd64 __tavodb_wine_InterlockedAnd64
#define _InterlockedCompareExchangePointer __tavodb_wine_InterlockedCompareExchangePointer
#define _InterlockedExchangeAdd64 __tavodb_wine_InterlockedExchangeAdd64
#define _InterlockedExchangePointer __tavodb_wine_InterlockedExchangePointer
#define _InterlockedIncrement64 __tavodb_wine_InterlockedIncrement64
#define _InterlockedDecrement64 __tavodb_wine_InterlockedDecrement64
#define _InterlockedOr64 __tavodb_wine_InterlockedOr64
#define _InterlockedXor64 __tavodb_wine_InterlockedXor64
#include_next <winnt.h>
#undef _InterlockedAnd64
#undef _InterlockedCompareExchangePointer
#undef _InterlockedExchangeAdd64
#undef _InterlockedExchangePointer
#undef _InterlockedIncrement64
#undef _InterlockedDecrement64
#undef _InterlockedOr64
#undef _InterlockedXor64
