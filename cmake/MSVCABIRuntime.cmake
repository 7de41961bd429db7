# MSVCABIRuntime.cmake — the runtime pieces a program of the MSVC-ABI build
# links, made from the MSVC-ABI kit into a folder of the build. Included by
# toolchain-clang-cl-msvc-abi.cmake; not a module of the project.
#
# tavodb_msvc_abi_runtime(OUT_DIR)
#   Input (variables of the toolchain file): TAVODB_MSVC_ABI_KIT (the kit's
#   folder), TAVODB_MSVC_ABI_ARCH (x86_64 or i686), _tavodb_msvc_target
#   (clang's target triple), _tavodb_msvc_dlltool_machine,
#   _tavodb_msvc_wine_dlls (Wine's DLLs of that target), _tavodb_msvc_cl
#   (clang-cl and its flags for the kit's headers).
#   Writes into OUT_DIR:
#     shimcrt.lib    the kit's stand-in for the static part of msvcrt.lib
#                    (entry points, initializer tables, TLS directory, /GS
#                    cookie, operator new/delete, __chkstk ...), /GS-; for
#                    i686 with what x86 needs besides (msvc-abi-i686/crt)
#     stlstatic.lib  the static part of msvcprt.lib, from the STL's stl/src
#     msvcp140.lib vcruntime140.lib ucrtbase.lib
#                    import libraries made from the export tables of Wine's
#                    own DLLs, which the programs load at run time
#     ntdll_x86.lib  (i686) ntdll's 64-bit arithmetic helpers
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

# _tavodb_msvc_import_library(OUT_DIR NAME [ONLY symbol...]): NAME.lib from
# Wine's NAME.dll, with all its named exports or only those given.
function(_tavodb_msvc_import_library out_dir name)
  cmake_parse_arguments(I "" "" "ONLY" ${ARGN})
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
    if(I_ONLY AND NOT symbol IN_LIST I_ONLY)
      continue()
    endif()
    string(APPEND def "  \"${symbol}\"\n")
    # x86: the one __stdcall export that code calls, under its decorated
    # name too (the DLL exports it undecorated).
    if(TAVODB_MSVC_ABI_ARCH STREQUAL "i686" AND symbol STREQUAL "_CxxThrowException")
      string(APPEND def "  _CxxThrowException@8 == _CxxThrowException\n")
    endif()
  endforeach()
  set(lib "${name}")
  if(I_ONLY)
    set(lib "${name}_x86")
  endif()
  file(WRITE "${_tavodb_obj}/${lib}.def" "${def}")
  _tavodb_msvc_run("${lib}.lib" "${_tavodb_llvm_dlltool}" -m ${_tavodb_msvc_dlltool_machine}
                   -d "${_tavodb_obj}/${lib}.def" -l "${out_dir}/${lib}.lib")
endfunction()

function(tavodb_msvc_abi_runtime out_dir)
  set(kit "${TAVODB_MSVC_ABI_KIT}")
  set(libs ${TAVODB_MSVC_ABI_RUNTIME_LIBS})
  set(x86 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/msvc-abi-i686/crt")
  set(key "kit=${kit};target=${_tavodb_msvc_target};cl=${_tavodb_msvc_cl}")
  foreach(file "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" "${x86}/crt_i686.c" "${x86}/crt_i686.S")
    file(MD5 "${file}" md5)
    string(APPEND key ";${md5}")
  endforeach()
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
  if(TAVODB_MSVC_ABI_ARCH STREQUAL "i686")
    _tavodb_msvc_import_library("${out_dir}" ntdll ONLY _alldiv _alldvrm _allmul _allrem _allshl _allshr
                                _aulldiv _aulldvrm _aullrem _aullshr)
  endif()

  # Input files follow "--": clang-cl reads an absolute path whose first
  # letters spell one of its options (/wo..., /Fo...) as that option.
  set(cl ${_tavodb_msvc_cl})
  set(cxx /std:c++17 /EHsc /MD /O2 /Zc:__cplusplus)
  set(crt "${kit}/shim/crt")
  set(_tavodb_obj "${out_dir}/obj/crt")
  set(crt0 "${crt}/crt0.c")
  if(TAVODB_MSVC_ABI_ARCH STREQUAL "i686")
    # The stand-in's TLS directory is the x64 one; the same with x86's
    # pointer-sized fields (a copy in the build folder).
    file(READ "${crt0}" text)
    string(REPLACE "IMAGE_TLS_DIRECTORY64" "IMAGE_TLS_DIRECTORY" text "${text}")
    string(REPLACE "(ULONGLONG)" "(ULONG_PTR)" text "${text}")
    set(crt0 "${_tavodb_obj}/crt0.c")
    file(WRITE "${crt0}" "${text}")
    # x86 extras; the kit's chkstk.S is x64 code. (The stand-in's 64-bit
    # cookie constants are cut to 32 bits here: warnings, no more.)
    set(extra_c "${x86}/crt_i686.c")
    set(probe "${x86}/crt_i686.S")
    set(extra_objs crt_i686.obj)
  else()
    set(extra_c "")
    set(probe "${crt}/chkstk.S")
    set(extra_objs "")
  endif()
  _tavodb_msvc_run("CRT stand-in" ${cl} /MD /O2 /GS- /c -- "${crt0}" "${crt}/exe_crt0.c" "${crt}/dllcrt0.c"
                   "${crt}/dllmain_stub.c")
  if(extra_c)
    _tavodb_msvc_run("CRT stand-in" ${cl} /MD /O2 /GS- /c -- "${extra_c}")
  endif()
  _tavodb_msvc_run("CRT stand-in" ${cl} ${cxx} /c -- "${crt}/cxxrt.cpp")
  _tavodb_msvc_run("CRT stand-in" "${_tavodb_clang}" --target=${_tavodb_msvc_target} -c "${probe}" -o chkstk.obj)
  _tavodb_msvc_run("shimcrt.lib" "${CMAKE_AR}" /nologo "/out:${out_dir}/shimcrt.lib" crt0.obj exe_crt0.obj
                   dllcrt0.obj dllmain_stub.obj cxxrt.obj chkstk.obj ${extra_objs})

  set(src "${kit}/stl/stl/src")
  set(stl ${cxx} /W0 -D_CRTBLD -D_WIN32_WINNT=0x0A00 "-I${src}" "-I${kit}/shim/srcinc" /FIstl_src_compat.h)
  set(_tavodb_obj "${out_dir}/obj/stl")
  # The tables of std::to_chars for floating point (Ryu) live in the static part too.
  _tavodb_msvc_run("static msvcprt" ${cl} ${stl} /c -- "${src}/filesystem.cpp" "${src}/syserror_import_lib.cpp"
                   "${src}/locale0_implib.cpp" "${src}/xcharconv_ryu_tables.cpp"
                   "${src}/xcharconv_tables_double.cpp" "${src}/xcharconv_tables_float.cpp")
  # MSVC lets every file use AVX2 intrinsics; clang wants the target feature.
  # The CRT stand-in's __isa_enabled keeps the AVX2 paths off at run time.
  _tavodb_msvc_run("static msvcprt" ${cl} ${stl} -mavx2 /c -- "${src}/vector_algorithms.cpp")
  _tavodb_msvc_run("stlstatic.lib" "${CMAKE_AR}" /nologo "/out:${out_dir}/stlstatic.lib" filesystem.obj
                   syserror_import_lib.obj locale0_implib.obj xcharconv_ryu_tables.obj xcharconv_tables_double.obj
                   xcharconv_tables_float.obj vector_algorithms.obj)

  file(WRITE "${stamp}" "${key}")
endfunction()
