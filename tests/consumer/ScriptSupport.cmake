# Helpers of the consumer scripts (run with cmake -P): included, not run.

# require_variables(VAR...): stops the script unless every VAR is set.
function(require_variables)
    foreach(var ${ARGN})
        if(NOT ${var})
            message(FATAL_ERROR "${var} is not set")
        endif()
    endforeach()
endfunction()

# run(COMMAND...): runs the command in WORK_DIR, stops the script when it
# fails, and leaves its standard output in run_output.
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()
