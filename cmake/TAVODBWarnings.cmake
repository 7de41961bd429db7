# tavodb_set_warnings(target): the warning set of the project's own code, and
# the few options every compiler needs for it.
function(tavodb_set_warnings target)
    if(MSVC)
        # /utf-8: the sources are UTF-8 (wide literals hold non-ASCII text);
        # /EHsc: standard C++ exceptions (CMake's default flags have it too).
        target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8 /EHsc)
        if(TAVODB_WARNINGS_AS_ERRORS)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                 -Wnon-virtual-dtor -Wold-style-cast)
        if(TAVODB_WARNINGS_AS_ERRORS)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
endfunction()
