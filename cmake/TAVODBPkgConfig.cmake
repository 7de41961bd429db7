# TAVODBPkgConfig.cmake — the folders that tavodb.pc names, relative to the
# file's own folder (${pcfiledir}), so that an installed tree works at any
# prefix: one given to `cmake --install --prefix`, a package's, or the tree
# moved elsewhere afterwards.
#
# Output: TAVODB_PC_PREFIX, TAVODB_PC_LIBDIR, TAVODB_PC_INCLUDEDIR, for
#         cmake/tavodb.pc.in. An absolute CMAKE_INSTALL_LIBDIR or
#         CMAKE_INSTALL_INCLUDEDIR stays absolute.
include_guard(GLOBAL)
include(GNUInstallDirs)

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(TAVODB_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(TAVODB_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
    # lib/pkgconfig -> ../.., lib/x86_64-linux-gnu/pkgconfig -> ../../..
    file(RELATIVE_PATH _tavodb_up "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
    string(REGEX REPLACE "/$" "" _tavodb_up "${_tavodb_up}")
    set(TAVODB_PC_PREFIX "\${pcfiledir}/${_tavodb_up}")
    set(TAVODB_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    unset(_tavodb_up)
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(TAVODB_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
    set(TAVODB_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
