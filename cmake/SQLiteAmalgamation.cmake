# SQLiteAmalgamation.cmake — build SQLite from an amalgamation as a DLL.
#
# Input:  TAVODB_SQLITE_AMALGAMATION_DIR (cache PATH): folder holding sqlite3.c
#         and sqlite3.h, e.g. from scripts/fetch-sqlite-amalgamation.sh or
#         your own copy (any compiler CMake knows, MSVC included).
#         TAVODB_SQLITE_EXTRA_DEFINES (cache STRING list): added to the defines.
#         TAVODB_SQLITE_EXPORT_SET (variable, default TAVODBTargets; empty: none):
#         the install(EXPORT) set that sqlite3 is installed into. CMake requires
#         it there when an exported shared library links sqlite3, even PRIVATE,
#         and on Windows sqlite3.dll must ship beside that library anyway.
# Output: SHARED target `sqlite3` (sqlite3.dll plus import library: libsqlite3.dll.a
#         with MinGW, sqlite3.lib with MSVC) and its ALIAS `SQLite::SQLite3`,
#         which carries the include folder and, on Windows, SQLITE_API as
#         __declspec(dllimport) for consumers (data symbols link under MSVC too).
# Notes:  * Include this AFTER setting CMAKE_RUNTIME_OUTPUT_DIRECTORY: the DLL
#           goes there, next to the EXEs that need it.
#         * sqlite3.c is compiled without the project's warning flags: target
#           COMPILE_OPTIONS inherited from add_compile_options() are dropped
#           and warnings are off (-w or /W0). CMAKE_C_FLAGS still apply.
#         * Defines follow Debian's libsqlite3 build except the SQLITE_MAX_*
#           limits, which keep SQLite's defaults (Debian raises
#           MAX_VARIABLE_NUMBER to 250000 and MAX_SCHEMA_RETRY to 25). No API
#           armor, as in Debian.
include_guard(GLOBAL)
if(NOT CMAKE_C_COMPILER_LOADED)
  enable_language(C)
endif()

set(TAVODB_SQLITE_AMALGAMATION_DIR "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h")
set(TAVODB_SQLITE_EXTRA_DEFINES "" CACHE STRING "Extra defines for sqlite3.c (;-list)")
set(_tavodb_sqlite_dir "${TAVODB_SQLITE_AMALGAMATION_DIR}")
if(NOT EXISTS "${_tavodb_sqlite_dir}/sqlite3.c" OR NOT EXISTS "${_tavodb_sqlite_dir}/sqlite3.h")
  message(FATAL_ERROR "TAVODB_SQLITE_AMALGAMATION_DIR='${_tavodb_sqlite_dir}' must hold "
    "sqlite3.c and sqlite3.h (scripts/fetch-sqlite-amalgamation.sh prints such a folder)")
endif()

add_library(sqlite3 SHARED "${_tavodb_sqlite_dir}/sqlite3.c")
add_library(SQLite::SQLite3 ALIAS sqlite3)
set_property(TARGET sqlite3 PROPERTY COMPILE_OPTIONS "")   # drop inherited -W/-Werror
target_compile_options(sqlite3 PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/W0,-w>)
# SYSTEM, as for the system SQLite: macros such as SQLITE_TRANSIENT (an
# old-style cast) must not trip consumers' -Werror.
target_include_directories(sqlite3 SYSTEM INTERFACE "$<BUILD_INTERFACE:${_tavodb_sqlite_dir}>")
target_compile_definitions(sqlite3 PRIVATE
  SQLITE_THREADSAFE=1
  SQLITE_SECURE_DELETE
  SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_ENABLE_FTS3 SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_FTS3_TOKENIZER=1
  SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_RTREE=1
  SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_SOUNDEX=1
  SQLITE_ENABLE_UNLOCK_NOTIFY
  SQLITE_OMIT_LOOKASIDE=1
  SQLITE_ENABLE_DBSTAT_VTAB
  SQLITE_ALLOW_ROWID_IN_VIEW
  SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1    # parser support only if sqlite3.c was generated with it
  SQLITE_ENABLE_LOAD_EXTENSION
  SQLITE_LIKE_DOESNT_MATCH_BLOBS
  SQLITE_USE_URI=1
  SQLITE_ENABLE_PREUPDATE_HOOK SQLITE_ENABLE_SESSION
  SQLITE_ENABLE_STMTVTAB
  ${TAVODB_SQLITE_EXTRA_DEFINES})

if(WIN32 OR CYGWIN)
  target_compile_definitions(sqlite3
    PRIVATE "SQLITE_API=__declspec(dllexport)"
    INTERFACE "SQLITE_API=__declspec(dllimport)")
  set_target_properties(sqlite3 PROPERTIES PREFIX "")      # sqlite3.dll, not libsqlite3.dll
else()
  find_package(Threads REQUIRED)
  target_link_libraries(sqlite3 PRIVATE Threads::Threads ${CMAKE_DL_LIBS} m)
endif()
if(NOT DEFINED TAVODB_SQLITE_EXPORT_SET)
  set(TAVODB_SQLITE_EXPORT_SET TAVODBTargets)
endif()
if(TAVODB_SQLITE_EXPORT_SET)
  include(GNUInstallDirs)
  install(TARGETS sqlite3 EXPORT ${TAVODB_SQLITE_EXPORT_SET}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
unset(_tavodb_sqlite_dir)
