# Run by ctest once its tests have run (CTEST_CUSTOM_POST_TEST, written into
# the build folder by tests/CMakeLists.txt). ctest names a skipped test but
# not why; each test here that skips itself first prints "skipped: REASON",
# and this prints that line under the test's name, from the log of the run
# that just ended:
#   package_zip skipped: no packages from this build: ...
# Run with cmake -P and LOG, ctest's Testing/Temporary/LastTest.log.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED LOG OR NOT EXISTS "${LOG}")
    return()
endif()
file(STRINGS "${LOG}" lines)
set(test "")
set(in_output FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9]+/[0-9]+ Test: (.+)$")
        set(test "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "Output:")
        set(in_output TRUE)
    elseif(line STREQUAL "<end of output>")
        set(in_output FALSE)
    elseif(in_output AND test AND line MATCHES "^skipped: ")
        message(NOTICE "${test} ${line}")
    endif()
endforeach()
