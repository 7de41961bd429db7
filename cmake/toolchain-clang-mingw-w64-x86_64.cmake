# Toolchain: cross-compile for 64-bit Windows with clang and lld, against the
# mingw-w64 tree and the C++ library of Debian's mingw-w64 GCC: a second
# compiler's view of the same code, whose programs run under Wine.
#
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-clang-mingw-w64-x86_64.cmake ...
# Contract:
#   * clang and clang++ with --target=x86_64-w64-mingw32 and the sysroot
#     /usr/x86_64-w64-mingw32; libstdc++'s headers and libraries are those of
#     x86_64-w64-mingw32-g++-posix (found through it), so std::thread and
#     std::mutex exist (posix thread model); they are system headers here.
#   * Linked by lld, with -static and winpthread, as the GCC build: no MinGW
#     runtime DLL is needed at run time.
#   * Tests run through cmake/wine-run.sh, as with toolchain-mingw-w64-x86_64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVODB_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES clang clang-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ clang++-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TAVODB_MINGW_TRIPLE}-windres windres)
set(CMAKE_C_COMPILER_TARGET ${TAVODB_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TAVODB_MINGW_TRIPLE})
set(CMAKE_SYSROOT /usr/${TAVODB_MINGW_TRIPLE})

# The folder of the mingw-w64 GCC's libgcc and libstdc++ (…/12-posix).
find_program(_tavodb_gxx NAMES ${TAVODB_MINGW_TRIPLE}-g++-posix ${TAVODB_MINGW_TRIPLE}-g++ REQUIRED)
execute_process(COMMAND "${_tavodb_gxx}" -print-libgcc-file-name
                OUTPUT_VARIABLE _tavodb_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_tavodb_gcc_dir "${_tavodb_libgcc}" DIRECTORY)
if(NOT EXISTS "${_tavodb_gcc_dir}/include/c++/${TAVODB_MINGW_TRIPLE}")
  message(FATAL_ERROR "no libstdc++ headers for ${TAVODB_MINGW_TRIPLE} in ${_tavodb_gcc_dir}")
endif()
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${_tavodb_gcc_dir}/include/c++ -isystem ${_tavodb_gcc_dir}/include/c++/${TAVODB_MINGW_TRIPLE}")
set(_tavodb_link "-fuse-ld=lld -static -L${_tavodb_gcc_dir}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_tavodb_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_tavodb_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_tavodb_link}")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread")
set(CMAKE_C_STANDARD_LIBRARIES "-lpthread")
unset(_tavodb_gxx)
unset(_tavodb_libgcc)
unset(_tavodb_link)
unset(_tavodb_gcc_dir)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVODB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include("${CMAKE_CURRENT_LIST_DIR}/WineEmulator.cmake")
