# Included by the Windows toolchain files: target programs (tests, and any
# other run of a built program) go through wine-run.sh, and the Wine prefix
# is made at configure time (once, ~10 s) rather than during the first test
# run, since gtest_discover_tests allows the exe only 5 s by default.
# -DTAVODB_WINE_INIT=OFF skips that (e.g. a build that never runs tests).

# A list (shell + script) so the script needs no execute bit.
set(CMAKE_CROSSCOMPILING_EMULATOR "/bin/sh;${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
get_property(_tavodb_wine_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _tavodb_wine_in_try_compile AND (NOT DEFINED TAVODB_WINE_INIT OR TAVODB_WINE_INIT))
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init)   # instant once made
endif()
unset(_tavodb_wine_in_try_compile)
