# TAVODBPkgConfig.cmake — the folders that tavodb.pc names, relative to the
# file's own folder (${pcfiledir}), so that an installed tree works at any
# prefix: one given to `cmake --install --prefix`, a package's, or the tree
# moved elsewhere afterwards.
#
# Output: TAVODB_PC_PREFIX, TAVODB_PC_LIBDIR, TAVODB_PC_INCLUDEDIR, for
#         cmake/tavodb.pc.in. An absolute CMAKE_INSTALL_LIBDIR or
#         CMAKE_INSTALL_INCLUDEDIR stays absolute.
#         tavodb_pkgconfig_plain_under_usr(): the exception for /usr.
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

# tavodb_pkgconfig_plain_under_usr(): an install step, called after the one
# that installs tavodb.pc. Installed under the prefix /usr (the .deb, or a
# packager's --prefix /usr), the file names /usr itself: pkg-config does not
# shorten ${pcfiledir}/../.., so its flags would read
# -I/usr/lib/pkgconfig/../../include, and the system's own /usr is never
# moved. The prefix is the one of the install, not of the configure step.
function(tavodb_pkgconfig_plain_under_usr)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
        return()   # the file names its folders as they are already
    endif()
    install(CODE "set(_tavodb_pc_libdir [[${CMAKE_INSTALL_LIBDIR}]])")
    install(CODE [[
        string(REGEX REPLACE "(.)/+$" "\\1" _tavodb_prefix "${CMAKE_INSTALL_PREFIX}")
        if(_tavodb_prefix STREQUAL "/usr")
            set(_tavodb_pc "$ENV{DESTDIR}/usr/${_tavodb_pc_libdir}/pkgconfig/tavodb.pc")
            file(READ "${_tavodb_pc}" _tavodb_text)
            string(REGEX REPLACE "^prefix=[^\n]*" "prefix=/usr" _tavodb_text "${_tavodb_text}")
            file(WRITE "${_tavodb_pc}" "${_tavodb_text}")
            message(STATUS "Named the prefix /usr in: ${_tavodb_pc}")
        endif()
    ]])
endfunction()
