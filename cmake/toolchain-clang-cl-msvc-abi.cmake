# Toolchain: cross-compile for 64-bit Windows in the MSVC ABI, with clang-cl
# against Microsoft's C++ standard library, and run the programs under Wine.
# CMake takes its MSVC path (MSVC is set: cl-style flags, TAVODB.lib, the
# project's MSVC branches).
#
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-clang-cl-msvc-abi.cmake \
#            -DTAVODB_SQLITE_AMALGAMATION_DIR=... ...
# Contract:
#   * TAVODB_MSVC_ABI_KIT (cache PATH, default ../shared/msvc-abi beside the
#     project): the MSVC-ABI kit (its README.md): Microsoft's STL (stl/), the
#     stand-ins for MSVC's closed headers and for the static part of
#     msvcrt.lib (shim/). Needs clang-cl 14, lld-link, llvm-lib, llvm-rc,
#     llvm-dlltool and llvm-readobj (Debian: clang-14, lld-14, llvm-14),
#     Wine's CRT and SDK headers (libwine-dev), mingw-w64's import libraries
#     for kernel32 and the like (mingw-w64-x86-64-dev), Wine (wine64).
#     Another kit needs a fresh build folder (its header folders are in the
#     cached compiler flags).
#   * Headers: the kit's stand-ins, Microsoft's STL, then Wine's msvcrt/ and
#     windows/ (as system headers, -imsvc); _MSC_VER 1934, the compiler that
#     STL was written for; WCHAR is wchar_t (WINE_UNICODE_NATIVE).
#   * The runtime pieces (cmake/MSVCABIRuntime.cmake) are made at configure
#     time, once, into <build>/msvc-abi-runtime/: the kit's CRT stand-in, the static
#     part of msvcprt.lib from the STL's sources, and import libraries made
#     from Wine's own msvcp140, vcruntime140 and ucrtbase, which the programs
#     load at run time. Every EXE and DLL links them and nothing else by
#     default (/nodefaultlib), with mingw-w64's import libraries of kernel32,
#     psapi, advapi32, user32 and shell32. No manifest (/MANIFEST:NO). The
#     release runtime (/MD) in every configuration: the kit has no debug CRT.
#   * Builds made this way prove the ABI; they are not for shipping:
#     TAVODB_NOT_FOR_SHIPPING says why, and the project makes no packages.
#   * Tests run through cmake/wine-run.sh as CMAKE_CROSSCOMPILING_EMULATOR.
# What this does not give: cl.exe's own diagnostics and code generation
# (exceptions use __CxxFrameHandler3, not cl.exe's x64 __CxxFrameHandler4),
# the real vcruntime and UCRT, a current STL, the debug CRT, real Windows.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT TAVODB_MSVC_ABI_ARCH)
  set(TAVODB_MSVC_ABI_ARCH x86_64)
endif()
if(TAVODB_MSVC_ABI_ARCH STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(_tavodb_msvc_target x86_64-pc-windows-msvc)
  set(_tavodb_msvc_dlltool_machine i386:x86-64)
  set(_tavodb_msvc_wine_dlls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
  set(_tavodb_msvc_mingw_libs /usr/x86_64-w64-mingw32/lib)
  set(_tavodb_msvc_arch_include "")
  set(_tavodb_msvc_arch_link "")
  set(TAVODB_MSVC_ABI_RUNTIME_LIBS shimcrt stlstatic msvcp140 vcruntime140 ucrtbase)
elseif(TAVODB_MSVC_ABI_ARCH STREQUAL "i686")
  set(CMAKE_SYSTEM_PROCESSOR X86)
  set(_tavodb_msvc_target i686-pc-windows-msvc)
  set(_tavodb_msvc_dlltool_machine i386)
  set(_tavodb_msvc_wine_dlls /usr/lib/i386-linux-gnu/wine/i386-windows)
  set(_tavodb_msvc_mingw_libs /usr/i686-w64-mingw32/lib)
  # Wrappers for Wine's 32-bit headers (cmake/msvc-abi-i686/include), first.
  set(_tavodb_msvc_arch_include -imsvc "${CMAKE_CURRENT_LIST_DIR}/msvc-abi-i686/include")
  # The import libraries made by llvm-dlltool and mingw-w64's carry no
  # SafeSEH marking, so the images get no SafeSEH table.
  set(_tavodb_msvc_arch_link " /safeseh:no")
  # ntdll_x86: ntdll's 64-bit arithmetic helpers (_alldiv ...), which x86
  # code calls and MSVC links from its static runtime.
  set(TAVODB_MSVC_ABI_RUNTIME_LIBS shimcrt stlstatic msvcp140 vcruntime140 ucrtbase ntdll_x86)
else()
  message(FATAL_ERROR "TAVODB_MSVC_ABI_ARCH='${TAVODB_MSVC_ABI_ARCH}': x86_64 or i686")
endif()

get_filename_component(_tavodb_kit_default "${CMAKE_CURRENT_LIST_DIR}/../../shared/msvc-abi" ABSOLUTE)
set(TAVODB_MSVC_ABI_KIT "${_tavodb_kit_default}" CACHE PATH "The MSVC-ABI kit (Microsoft's STL and the stand-ins)")
unset(_tavodb_kit_default)
if(NOT EXISTS "${TAVODB_MSVC_ABI_KIT}/stl/stl/inc/yvals_core.h" OR NOT EXISTS "${TAVODB_MSVC_ABI_KIT}/shim/crt/crt0.c")
  message(FATAL_ERROR "TAVODB_MSVC_ABI_KIT='${TAVODB_MSVC_ABI_KIT}' is not the MSVC-ABI kit (stl/, shim/)")
endif()
set(_tavodb_wine_include /usr/include/wine/wine)
if(NOT EXISTS "${_tavodb_wine_include}/msvcrt/corecrt.h")
  message(FATAL_ERROR "no Wine CRT headers in ${_tavodb_wine_include} (Debian: libwine-dev)")
endif()
if(NOT EXISTS "${_tavodb_msvc_mingw_libs}/libkernel32.a")
  message(FATAL_ERROR "no mingw-w64 import libraries in ${_tavodb_msvc_mingw_libs}")
endif()

find_program(CMAKE_C_COMPILER NAMES clang-cl-14 clang-cl REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang-cl-14 clang-cl REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link-14 lld-link REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib-14 llvm-lib REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc-14 llvm-rc REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt-14 llvm-mt)

# The kit's headers first: its stand-ins wrap Wine's with #include_next.
# (CMake passes no --target= to clang-cl itself.)
set(_tavodb_msvc_flags --target=${_tavodb_msvc_target} -fms-compatibility-version=19.34 -DWINE_UNICODE_NATIVE
    ${_tavodb_msvc_arch_include} -imsvc "${TAVODB_MSVC_ABI_KIT}/shim/include" -imsvc "${TAVODB_MSVC_ABI_KIT}/stl/stl/inc"
    -imsvc "${_tavodb_wine_include}/msvcrt" -imsvc "${_tavodb_wine_include}/windows")
list(JOIN _tavodb_msvc_flags " " _tavodb_flags)
set(CMAKE_C_FLAGS_INIT "${_tavodb_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_tavodb_flags} /Zc:__cplusplus")
set(CMAKE_RC_FLAGS_INIT "-I ${_tavodb_wine_include}/windows")
unset(_tavodb_flags)

# The runtime pieces: made in the top build folder; a try_compile (whose
# CMAKE_BINARY_DIR is a scratch folder) uses those, passed down.
# (CMAKE_IN_TRY_COMPILE is not yet set while a try_compile reads this file.)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVODB_MSVC_ABI_KIT TAVODB_MSVC_ABI_RUNTIME_DIR TAVODB_MSVC_ABI_ARCH)
get_property(_tavodb_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _tavodb_in_try_compile)
  set(TAVODB_MSVC_ABI_RUNTIME_DIR "${CMAKE_BINARY_DIR}/msvc-abi-runtime")
  set(_tavodb_msvc_cl "${CMAKE_C_COMPILER}" /nologo ${_tavodb_msvc_flags})
  include("${CMAKE_CURRENT_LIST_DIR}/MSVCABIRuntime.cmake")
  tavodb_msvc_abi_runtime("${TAVODB_MSVC_ABI_RUNTIME_DIR}")
  unset(_tavodb_msvc_cl)
endif()
unset(_tavodb_msvc_flags)

set(_tavodb_msvc_libs "")
foreach(_tavodb_lib IN LISTS TAVODB_MSVC_ABI_RUNTIME_LIBS)
  string(APPEND _tavodb_msvc_libs " \"${TAVODB_MSVC_ABI_RUNTIME_DIR}/${_tavodb_lib}.lib\"")
endforeach()
foreach(_tavodb_lib kernel32 psapi advapi32 user32 shell32)
  string(APPEND _tavodb_msvc_libs " \"${_tavodb_msvc_mingw_libs}/lib${_tavodb_lib}.a\"")
endforeach()
unset(_tavodb_lib)
set(CMAKE_C_STANDARD_LIBRARIES "${_tavodb_msvc_libs}")
set(CMAKE_CXX_STANDARD_LIBRARIES "${_tavodb_msvc_libs}")
unset(_tavodb_msvc_libs)
# Release runtime in every configuration: the kit has no debug CRT (/MDd
# would also turn on the STL's debug checks, which call into it).
set(CMAKE_MSVC_RUNTIME_LIBRARY MultiThreadedDLL)
set(CMAKE_TRY_COMPILE_CONFIGURATION Release)
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no /entry:mainCRTStartup${_tavodb_msvc_arch_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no /entry:_DllMainCRTStartup${_tavodb_msvc_arch_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no /entry:_DllMainCRTStartup${_tavodb_msvc_arch_link}")
unset(_tavodb_msvc_arch_link)
unset(_tavodb_msvc_arch_include)

set(TAVODB_NOT_FOR_SHIPPING
    "the MSVC-ABI kit's stand-ins for MSVC's runtime are linked in; build with Visual Studio to ship")

# Headers and libraries come from the flags above only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH "${TAVODB_MSVC_ABI_KIT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include("${CMAKE_CURRENT_LIST_DIR}/WineEmulator.cmake")
unset(_tavodb_in_try_compile)
