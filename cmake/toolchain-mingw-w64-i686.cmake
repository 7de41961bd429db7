# Toolchain: cross-compile for 32-bit Windows (x86) with Debian's mingw-w64.
#
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake ...
# Contract:
#   * Compilers are the i686-w64-mingw32 "-posix" variants (std::thread and
#     std::mutex need the posix thread model), or the plain names if absent.
#   * Every EXE and DLL is linked with -static-libstdc++ -shared-libgcc:
#     Debian's i686 compilers unwind with DWARF-2 tables, whose registry lives
#     in libgcc, so an exception thrown in TAVODB.dll reaches a handler in the
#     host only when both use the one libgcc_s_dw2-1.dll (with a static libgcc
#     in each, the first CTAVODBException ends the host in "terminate
#     called"). Hosts built with mingw for 32-bit Windows must link libgcc
#     shared as well.
#   * TAVODB_RUNTIME_DLLS names the DLLs this brings in: libgcc_s_dw2-1.dll and
#     the libwinpthread-1.dll it imports (the C++ library's threads use it
#     too). The project copies them beside its programs and installs them
#     beside TAVODB.dll.
#   * Tests and other target runs go through cmake/wine-run.sh (Wine, quiet,
#     private prefix, exit status passed through) as CMAKE_CROSSCOMPILING_EMULATOR;
#     32-bit programs need wine32 (Debian: wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVODB_MINGW_TRIPLE i686-w64-mingw32)
set(TAVODB_MINGW_LINK_FLAGS "-static-libstdc++ -shared-libgcc")
set(TAVODB_MINGW_RUNTIME_DLL_NAMES libgcc_s_dw2-1.dll libwinpthread-1.dll)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake")
