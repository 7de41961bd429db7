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
#   * Tests and other target runs go through cmake/wine-run.sh (Wine, quiet,
#     private prefix, exit status passed through) as CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVODB_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${TAVODB_MINGW_TRIPLE}-gcc-posix ${TAVODB_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TAVODB_MINGW_TRIPLE}-g++-posix ${TAVODB_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TAVODB_MINGW_TRIPLE}-windres windres)

# Headers, libraries and packages come from the target sysroot only; build
# tools (programs) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVODB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# A list (shell + script) so the script needs no execute bit.
set(CMAKE_CROSSCOMPILING_EMULATOR "/bin/sh;${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
# Make the Wine prefix at configure time (once, ~10 s), not during the first
# test run: gtest_discover_tests allows the exe only 5 s by default.
# -DTAVODB_WINE_INIT=OFF skips it (e.g. a build that never runs tests).
if(NOT CMAKE_IN_TRY_COMPILE AND (NOT DEFINED TAVODB_WINE_INIT OR TAVODB_WINE_INIT))
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init)   # instant once made
endif()
