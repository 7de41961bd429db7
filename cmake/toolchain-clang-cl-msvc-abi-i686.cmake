# Toolchain: cross-compile for 32-bit Windows (x86) in the MSVC ABI, with
# clang-cl against Microsoft's C++ standard library, and run the programs
# under Wine (wine32). Everything else as toolchain-clang-cl-msvc-abi.cmake.
#
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-clang-cl-msvc-abi-i686.cmake ...
# What x86 needs besides the kit: cmake/msvc-abi-i686/ (wrappers for Wine's
# 32-bit headers; the stack probe, __tls_array and the __fastcall /GS check
# of the static runtime), ntdll's 64-bit arithmetic helpers, _CxxThrowException
# under its __stdcall name, images without a SafeSEH table (/safeseh:no).
# Needs wine32:i386 and mingw-w64-i686-dev besides.
set(TAVODB_MSVC_ABI_ARCH i686)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-cl-msvc-abi.cmake")
