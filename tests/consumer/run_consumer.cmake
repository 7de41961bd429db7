# Installs the built library into a fresh prefix, builds the consumer project
# against it and runs it. Run with cmake -P and:
#   BUILD_DIR      the library's build folder
#   WORK_DIR       a scratch folder (emptied first)
#   SOURCE_DIR     this folder
#   TOOLCHAIN      toolchain file of the library's build (may be empty)
#   EMULATOR       |-separated command that runs a target program (may be empty)
foreach(var BUILD_DIR WORK_DIR SOURCE_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# The package folder itself: a cross build re-roots prefix paths.
file(GLOB_RECURSE config "${prefix}/*/TAVODBConfig.cmake")
get_filename_component(package_dir "${config}" DIRECTORY)
set(args -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" "-DTAVODB_DIR=${package_dir}")
if(TOOLCHAIN)
    list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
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
if(NOT run_output MATCHES "consumer: OK")
    message(FATAL_ERROR "unexpected output: ${run_output}")
endif()
message(STATUS "${run_output}")
