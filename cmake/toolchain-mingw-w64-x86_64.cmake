# Toolchain: cross-compile for 64-bit Windows with Debian's mingw-w64.
#
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake ...
# Contract:
#   * Compilers are the x86_64-w64-mingw32 "-posix" variants (std::thread and
#     std::mutex need the posix thread model), or the plain names if absent.
#   * Every EXE and DLL is linked with -static: libgcc, libstdc++ and
#     winpthread are linked in, so no MinGW runtime DLL is needed at run time
#     (under Wine a missing DLL shows as exit status 53). Each DLL and EXE then
#     holds its own copy of the C++ runtime; memory is still one heap (msvcrt).
#     Exceptions cross between them (x86_64 unwinds through Windows' own SEH
#     tables, which every module shares).
#   * Tests and other target runs go through cmake/wine-run.sh (Wine, quiet,
#     private prefix, exit status passed through) as CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVODB_MINGW_TRIPLE x86_64-w64-mingw32)
set(TAVODB_MINGW_LINK_FLAGS "-static")
set(TAVODB_MINGW_RUNTIME_DLL_NAMES "")
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake")
