# Builds the consumer project against an installed TAVODB and runs it, and
# runs the installed tavodb-sql. Run with cmake -P and:
#   WORK_DIR       a scratch folder (emptied first)
#   SOURCE_DIR     this folder
#   BUILD_DIR      the library's build folder: installed with --prefix into a
#                  folder of WORK_DIR, which is then moved elsewhere, so that
#                  nothing may depend on the configured prefix or the one given
# or
#   PREFIX         an installed tree to use as it is (an unpacked package)
#   SYSTEM         ON: PREFIX is the system's own (/usr): find_package and
#                  pkg-config must find the package without being told where
#   TOOLCHAIN      toolchain file of the library's build (may be empty)
#   TOOLCHAIN_OPTIONS  |-separated -DNAME=VALUE settings of that toolchain
#                  file for the consumer's build (may be empty)
#   EMULATOR       |-separated command that runs a target program (may be empty)
#   CXX_COMPILER   the C++ compiler for a second host built through pkg-config
#                  alone, as other build systems do (empty: none; not with a
#                  toolchain)
include("${CMAKE_CURRENT_LIST_DIR}/ScriptSupport.cmake")
require_variables(WORK_DIR SOURCE_DIR)

# expect_output(WHAT REGEX): the last run's output matches REGEX.
function(expect_output what regex)
    if(NOT run_output MATCHES "${regex}")
        message(FATAL_ERROR "${what}: unexpected output: ${run_output}")
    endif()
    message(STATUS "${what}: ${run_output}")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
string(REPLACE "|" ";" TOOLCHAIN_OPTIONS "${TOOLCHAIN_OPTIONS}")
if(BUILD_DIR)
    run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/installed")
    set(prefix "${WORK_DIR}/moved")
    file(RENAME "${WORK_DIR}/installed" "${prefix}")
elseif(PREFIX)
    set(prefix "${PREFIX}")
else()
    message(FATAL_ERROR "neither BUILD_DIR nor PREFIX is set")
endif()

# The package folder itself (a cross build re-roots prefix paths, so it is
# named directly there).
file(GLOB config "${prefix}/lib/cmake/TAVODB/TAVODBConfig.cmake" "${prefix}/lib*/cmake/TAVODB/TAVODBConfig.cmake"
     "${prefix}/lib/*/cmake/TAVODB/TAVODBConfig.cmake")
list(LENGTH config found)
if(NOT found EQUAL 1)
    message(FATAL_ERROR "expected one TAVODBConfig.cmake in ${prefix}, found: ${config}")
endif()
get_filename_component(package_dir "${config}" DIRECTORY)
set(args -S "${SOURCE_DIR}" -B "${WORK_DIR}/build")
if(TOOLCHAIN)
    list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" ${TOOLCHAIN_OPTIONS} "-DTAVODB_DIR=${package_dir}")
elseif(NOT SYSTEM)
    list(APPEND args "-DCMAKE_PREFIX_PATH=${prefix}")
endif()
run(${CMAKE_COMMAND} ${args})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")

# On Windows the program finds its DLLs beside it.
file(GLOB dlls "${prefix}/bin/*.dll")
if(dlls)
    file(COPY ${dlls} DESTINATION "${WORK_DIR}/build")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}/data")
file(GLOB program "${WORK_DIR}/build/consumer" "${WORK_DIR}/build/consumer.exe")
run(${EMULATOR} ${program} "data")
expect_output("consumer through find_package" "consumer: OK")

# The installed command-line host runs from the prefix's bin folder.
file(GLOB tool "${prefix}/bin/tavodb-sql" "${prefix}/bin/tavodb-sql.exe")
if(NOT tool)
    message(FATAL_ERROR "no tavodb-sql in ${prefix}/bin")
endif()
run(${EMULATOR} ${tool} --version)
expect_output("installed tavodb-sql" "^tavodb-sql [0-9]+\\.[0-9]+\\.[0-9]+")

if(NOT CXX_COMPILER OR TOOLCHAIN)
    return()
endif()

# Through pkg-config alone: c++ main.cpp $(pkg-config --cflags --libs tavodb).
set(pkg_config ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR)
if(NOT SYSTEM)
    file(GLOB pc "${prefix}/lib*/pkgconfig/tavodb.pc" "${prefix}/lib/*/pkgconfig/tavodb.pc")
    if(NOT pc)
        message(FATAL_ERROR "no tavodb.pc in ${prefix}")
    endif()
    get_filename_component(pc_dir "${pc}" DIRECTORY)
    list(APPEND pkg_config "PKG_CONFIG_PATH=${pc_dir}")
endif()
list(APPEND pkg_config pkg-config)

run(${pkg_config} --variable=prefix tavodb)
string(STRIP "${run_output}" pc_prefix)
file(REAL_PATH "${pc_prefix}" pc_prefix)
file(REAL_PATH "${prefix}" real_prefix)
if(NOT pc_prefix STREQUAL real_prefix)
    message(FATAL_ERROR "tavodb.pc gives the prefix ${pc_prefix}, not ${real_prefix}")
endif()
run(${pkg_config} --cflags --libs tavodb)
set(pc_flags "${run_output}")
separate_arguments(flags UNIX_COMMAND "${pc_flags}")
if(SYSTEM)
    # The system's own prefix is named as it is: -I/usr/include and
    # -L/usr/lib (which pkg-config may leave out as the system's), never a
    # path through pkgconfig/../..
    foreach(variable includedir libdir)
        run(${pkg_config} --variable=${variable} tavodb)
        string(STRIP "${run_output}" value)
        if(NOT value MATCHES "^${prefix}/[^.]" OR value MATCHES "/\\.\\.(/|$)")
            message(FATAL_ERROR "tavodb.pc gives the ${variable} ${value}, not a plain path under ${prefix}")
        endif()
    endforeach()
    if(pc_flags MATCHES "/\\.\\.(/|[ \n]|$)")
        message(FATAL_ERROR "pkg-config's flags for tavodb name paths through '..': ${pc_flags}")
    endif()
endif()
run(${pkg_config} --variable=libdir tavodb)
string(STRIP "${run_output}" libdir)
run(${CXX_COMPILER} -std=c++17 "${SOURCE_DIR}/main.cpp" ${flags} "-Wl,-rpath,${libdir}" -o "${WORK_DIR}/consumer-pc")
run("${WORK_DIR}/consumer-pc" "data")
expect_output("consumer through pkg-config" "consumer: OK")
