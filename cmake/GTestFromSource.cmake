# GTestFromSource.cmake — GoogleTest built from source, for the cross build.
#
# Input:  TAVODB_GTEST_SOURCE_DIR (cache PATH, default /usr/src/googletest,
#         Debian package `googletest`).
# Output: static targets gtest and gtest_main (gmock not built, nothing
#         installed), aliased as GTest::gtest and GTest::gtest_main unless those
#         already exist.
# Notes:  Built without the project's warning flags: directory COMPILE_OPTIONS
#         and -Werror in CMAKE_CXX_FLAGS are hidden from it (restored after);
#         GoogleTest's own warning flags stay (they have no -Werror).
include_guard(GLOBAL)
set(TAVODB_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source folder")
if(NOT EXISTS "${TAVODB_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in '${TAVODB_GTEST_SOURCE_DIR}' "
    "(apt-get install googletest, or set TAVODB_GTEST_SOURCE_DIR)")
endif()

function(_tavodb_add_gtest)
  # Function scope: these settings do not leak to the caller.
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  set(BUILD_SHARED_LIBS OFF)
  set(gtest_force_shared_crt ON)          # MSVC only: match CMake's default /MD
  string(REGEX REPLACE "(^| )-Werror[^ ]*" "" CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS}")
  string(REGEX REPLACE "(^| )-Werror[^ ]*" "" CMAKE_C_FLAGS "${CMAKE_C_FLAGS}")
  get_directory_property(saved_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory("${TAVODB_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${saved_options}")
endfunction()
_tavodb_add_gtest()

foreach(_t gtest gtest_main)
  if(NOT TARGET GTest::${_t})
    add_library(GTest::${_t} ALIAS ${_t})
  endif()
endforeach()
unset(_t)
