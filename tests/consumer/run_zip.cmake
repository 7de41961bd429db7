# The Windows ZIP as a user meets it: made by cpack, unpacked into a fresh
# folder, checked to hold what a host needs (every DLL that TAVODB.dll and
# tavodb-sql.exe import, unless Windows itself has it), then the consumer
# is built against the unpacked tree and run, and its tavodb-sql.exe run, as
# for an installed prefix (run_consumer.cmake). Run with cmake -P and:
#   BUILD_DIR  the library's build folder (Windows target)
#   WORK_DIR   a scratch folder (emptied first)
#   SOURCE_DIR this folder
#   TOOLCHAIN  toolchain file of the library's build
#   EMULATOR   |-separated command that runs a target program (may be empty)
#   OBJDUMP    objdump of the toolchain, to read the DLLs' imports (may be empty)
include("${CMAKE_CURRENT_LIST_DIR}/ScriptSupport.cmake")
require_variables(BUILD_DIR WORK_DIR SOURCE_DIR)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
get_filename_component(cmake_bin "${CMAKE_COMMAND}" DIRECTORY)
run("${cmake_bin}/cpack" -G ZIP --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/package")
file(GLOB zip "${WORK_DIR}/package/*.zip")
list(LENGTH zip count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one ZIP, found: ${zip}")
endif()
message(STATUS "package: ${zip}")
file(ARCHIVE_EXTRACT INPUT "${zip}" DESTINATION "${WORK_DIR}/unpacked")
file(GLOB top LIST_DIRECTORIES true "${WORK_DIR}/unpacked/*")
list(LENGTH top count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one top folder in the ZIP, found: ${top}")
endif()

foreach(file bin/TAVODB.dll bin/tavodb-sql.exe lib/libTAVODB.dll.a include/TAVODB.h lib/cmake/TAVODB/TAVODBConfig.cmake
             lib/pkgconfig/tavodb.pc)
    if(NOT EXISTS "${top}/${file}")
        message(FATAL_ERROR "the ZIP lacks ${file}")
    endif()
endforeach()

# Built in a named configuration (Release unless the build folder says
# otherwise), never without one.
if(EXISTS "${top}/lib/cmake/TAVODB/TAVODBTargets-noconfig.cmake")
    message(FATAL_ERROR "the ZIP holds a build without a configuration (TAVODBTargets-noconfig.cmake)")
endif()

# Every DLL imported by the library and the tool lies in bin/, unless
# Windows has it.
if(OBJDUMP)
    set(windows_dlls "^(kernel32|user32|shell32|advapi32|ole32|oleaut32|ws2_32|ntdll|msvcrt|ucrtbase|bcrypt|crypt32|api-ms-win-.*)\\.dll$")
    file(GLOB binaries "${top}/bin/*.dll" "${top}/bin/*.exe")
    foreach(binary ${binaries})
        run(${OBJDUMP} -p "${binary}")
        string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${run_output}")
        foreach(import ${imports})
            string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
            string(TOLOWER "${dll}" lower)
            if(NOT lower MATCHES "${windows_dlls}" AND NOT EXISTS "${top}/bin/${dll}")
                get_filename_component(name "${binary}" NAME)
                message(FATAL_ERROR "${name} imports ${dll}, which the ZIP's bin/ lacks")
            endif()
        endforeach()
    endforeach()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DPREFIX=${top} -DWORK_DIR=${WORK_DIR}/consumer -DSOURCE_DIR=${SOURCE_DIR}
                        -DTOOLCHAIN=${TOOLCHAIN} -DEMULATOR=${EMULATOR} -P ${SOURCE_DIR}/run_consumer.cmake
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the consumer failed against the unpacked ZIP")
endif()
