# The part of the mingw-w64 toolchain files that both targets share; included
# by toolchain-mingw-w64-x86_64.cmake and toolchain-mingw-w64-i686.cmake after
# they set CMAKE_SYSTEM_PROCESSOR and TAVODB_MINGW_TRIPLE. Not a toolchain
# file of its own.
if(NOT TAVODB_MINGW_TRIPLE)
  message(FATAL_ERROR "use toolchain-mingw-w64-x86_64.cmake or toolchain-mingw-w64-i686.cmake")
endif()
set(CMAKE_SYSTEM_NAME Windows)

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

# The link flags of every EXE and DLL (TAVODB_MINGW_LINK_FLAGS, from the
# including file).
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TAVODB_MINGW_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TAVODB_MINGW_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TAVODB_MINGW_LINK_FLAGS}")

# TAVODB_RUNTIME_DLLS: the compiler's own DLLs that these programs import
# (TAVODB_MINGW_RUNTIME_DLL_NAMES, from the including file), as full paths.
# The project copies them beside its programs and installs them with the
# library.
set(TAVODB_RUNTIME_DLLS "")
foreach(_tavodb_dll IN LISTS TAVODB_MINGW_RUNTIME_DLL_NAMES)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${_tavodb_dll}
                  OUTPUT_VARIABLE _tavodb_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_tavodb_path}" OR NOT EXISTS "${_tavodb_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${_tavodb_dll}")
  endif()
  get_filename_component(_tavodb_path "${_tavodb_path}" REALPATH)
  list(APPEND TAVODB_RUNTIME_DLLS "${_tavodb_path}")
endforeach()
unset(_tavodb_dll)
unset(_tavodb_path)

include("${CMAKE_CURRENT_LIST_DIR}/WineEmulator.cmake")
