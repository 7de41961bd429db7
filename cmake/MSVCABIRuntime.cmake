# MSVCABIRuntime.cmake — the runtime pieces a program of the MSVC-ABI build
# links, made from the MSVC-ABI kit into a folder of the build. Included by
# toolchain-clang-cl-msvc-abi.cmake; not a module of the project.
#
# tavodb_msvc_abi_runtime(OUT_DIR)
#   Input (variables of the toolchain file): TAVODB_MSVC_ABI_KIT (the kit's
#   folder), _tavodb_msvc_target (clang's target triple),
#   _tavodb_msvc_dlltool_machine, _tavodb_msvc_wine_dlls (Wine's DLLs of that
#   target), _tavodb_msvc_cl (clang-cl and its flags for the kit's headers).
#   Writes into OUT_DIR:
#     shimcrt.lib    the kit's stand-in for the static part of msvcrt.lib
#                    (entry points, initializer tables, TLS directory, /GS
#                    cookie, operator new/delete, __chkstk ...), /GS-
#     stlstatic.lib  the static part of msvcprt.lib, from the STL's stl/src
#     msvcp140.lib vcruntime140.lib ucrtbase.lib
#                    import libraries made from the export tables of Wine's
#                    own DLLs, which the programs load at run time
#   Made once: a stamp records what they were made from (kit, target,
#   compiler, this file); delete OUT_DIR to have them made again.
include_guard(GLOBAL)

# _tavodb_msvc_run(WHAT COMMAND...): runs the command, stops on failure.
function(_tavodb_msvc_run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${_tavodb_obj}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "MSVC-ABI runtime (${what}) failed (${result}):\n${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# _tavodb_msvc_import_library(OUT_DIR NAME): NAME.lib from Wine's NAME.dll.
function(_tavodb_msvc_import_library out_dir name)
  set(dll "${_tavodb_msvc_wine_dlls}/${name}.dll")
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "no ${dll} (Debian: wine64, or wine32 for the 32-bit target)")
  endif()
  execute_process(COMMAND "${_tavodb_llvm_readobj}" --coff-exports "${dll}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE exports ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "llvm-readobj --coff-exports ${dll} failed:\n${err}")
  endif()
  # Exports by name only ("Name: " followed by nothing is an ordinal).
  string(REGEX MATCHALL "\n *Name: [^ \n]+" names "${exports}")
  set(def "LIBRARY ${name}.dll\nEXPORTS\n")
  foreach(line IN LISTS names)
    string(REGEX REPLACE "^\n *Name: " "" symbol "${line}")
    string(APPEND def "  \"${symbol}\"\n")
  endforeach()
  file(WRITE "${_tavodb_obj}/${name}.def" "${def}")
  _tavodb_msvc_run("${name}.lib" "${_tavodb_llvm_dlltool}" -m ${_tavodb_msvc_dlltool_machine}
                   -d "${_tavodb_obj}/${name}.def" -l "${out_dir}/${name}.lib")
endfunction()

function(tavodb_msvc_abi_runtime out_dir)
  set(kit "${TAVODB_MSVC_ABI_KIT}")
  set(libs shimcrt stlstatic msvcp140 vcruntime140 ucrtbase)
  file(MD5 "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" self)
  set(key "kit=${kit};target=${_tavodb_msvc_target};cl=${_tavodb_msvc_cl};self=${self}")
  set(stamp "${out_dir}/made-from.txt")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" made_from)
    set(complete TRUE)
    foreach(lib IN LISTS libs)
      if(NOT EXISTS "${out_dir}/${lib}.lib")
        set(complete FALSE)
      endif()
    endforeach()
    if(complete AND made_from STREQUAL key)
      return()
    endif()
  endif()

  find_program(_tavodb_llvm_readobj NAMES llvm-readobj-14 llvm-readobj REQUIRED)
  find_program(_tavodb_llvm_dlltool NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
  find_program(_tavodb_clang NAMES clang-14 clang REQUIRED)
  message(STATUS "MSVC-ABI runtime pieces from ${kit} into ${out_dir}")
  file(REMOVE_RECURSE "${out_dir}")
  set(_tavodb_obj "${out_dir}/obj")
  file(MAKE_DIRECTORY "${_tavodb_obj}/crt" "${_tavodb_obj}/stl")

  foreach(name msvcp140 vcruntime140 ucrtbase)
    _tavodb_msvc_import_library("${out_dir}" ${name})
  endforeach()

  # Input files follow "--": clang-cl reads an absolute path whose first
  # letters spell one of its options (/wo..., /Fo...) as that option.
  set(cl ${_tavodb_msvc_cl})
  set(cxx /std:c++17 /EHsc /MD /O2 /Zc:__cplusplus)
  set(crt "${kit}/shim/crt")
  set(_tavodb_obj "${out_dir}/obj/crt")
  _tavodb_msvc_run("CRT stand-in" ${cl} /MD /O2 /GS- /c -- "${crt}/crt0.c" "${crt}/exe_crt0.c" "${crt}/dllcrt0.c"
                   "${crt}/dllmain_stub.c")
  _tavodb_msvc_run("CRT stand-in" ${cl} ${cxx} /c -- "${crt}/cxxrt.cpp")
  _tavodb_msvc_run("CRT stand-in" "${_tavodb_clang}" --target=${_tavodb_msvc_target} -c "${crt}/chkstk.S"
                   -o chkstk.obj)
  _tavodb_msvc_run("shimcrt.lib" "${CMAKE_AR}" /nologo "/out:${out_dir}/shimcrt.lib" crt0.obj exe_crt0.obj
                   dllcrt0.obj dllmain_stub.obj cxxrt.obj chkstk.obj)

  set(src "${kit}/stl/stl/src")
  set(stl ${cxx} /W0 -D_CRTBLD -D_WIN32_WINNT=0x0A00 "-I${src}" "-I${kit}/shim/srcinc" /FIstl_src_compat.h)
  set(_tavodb_obj "${out_dir}/obj/stl")
  _tavodb_msvc_run("static msvcprt" ${cl} ${stl} /c -- "${src}/filesystem.cpp" "${src}/syserror_import_lib.cpp"
                   "${src}/locale0_implib.cpp")
  # MSVC lets every file use AVX2 intrinsics; clang wants the target feature.
  # The CRT stand-in's __isa_enabled keeps the AVX2 paths off at run time.
  _tavodb_msvc_run("static msvcprt" ${cl} ${stl} -mavx2 /c -- "${src}/vector_algorithms.cpp")
  _tavodb_msvc_run("stlstatic.lib" "${CMAKE_AR}" /nologo "/out:${out_dir}/stlstatic.lib" filesystem.obj
                   syserror_import_lib.obj locale0_implib.obj vector_algorithms.obj)

  file(WRITE "${stamp}" "${key}")
endfunction()
