# Packaging.cmake — release packages, made by `cpack` (in the build folder)
# from the project's install rules, so they hold exactly what
# `cmake --install` puts in a prefix:
#   Linux    a .deb installing under /usr: the library, TAVODB.h, the CMake
#            package, tavodb.pc and tavodb-sql; its dependencies (SQLite's
#            libsqlite3-0 among them) read from the binaries by dpkg-shlibdeps;
#            purged, it also removes the error log beside the library
#   Windows  a ZIP of the prefix for the target of the toolchain in use
#            (TAVODB-VERSION-win64.zip, -win32.zip): bin/ with TAVODB.dll,
#            every DLL installed beside it (SQLite's, and whatever runtime
#            the toolchain installs there) and tavodb-sql.exe; lib/ with the
#            import library, the CMake package and tavodb.pc; include/
# The packages hold the build folder's configuration: Release unless it was
# configured otherwise (see the top CMakeLists.txt).
# Packages land in the build folder's packages/. With tests on, the tests
# package_deb (installs the .deb on this machine for a moment, as root or
# through sudo; skipped otherwise) and package_zip (builds the consumer
# against the unpacked ZIP and runs it under the emulator) check them.
include_guard(GLOBAL)

# A toolchain whose binaries are not for shipping says why in
# TAVODB_NOT_FOR_SHIPPING: no packages then (cpack finds no configuration),
# and the package test says it was skipped.
if(TAVODB_NOT_FOR_SHIPPING)
    message(STATUS "No packages from this build: ${TAVODB_NOT_FOR_SHIPPING}")
    file(REMOVE "${PROJECT_BINARY_DIR}/CPackConfig.cmake" "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake")
    if(TAVODB_BUILD_TESTS AND NOT TAVODB_SANITIZE)
        add_test(NAME package_zip
            COMMAND ${CMAKE_COMMAND} -E echo "skipped: no packages from this build: ${TAVODB_NOT_FOR_SHIPPING}")
        set_tests_properties(package_zip PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
    endif()
    return()
endif()

set(CPACK_PACKAGE_NAME TAVODB)
set(CPACK_PACKAGE_VENDOR TAVODB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "TAVODB developers <tavodb@localhost>")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_NAME tavodb)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # tavodb_VERSION_ARCH.deb
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION   # after the summary line
        "A C++17 shared library through which a program works with an SQLite 3\ndatabase file in wide text, with its header, CMake package, pkg-config\nfile and the command-line host tavodb-sql.")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # A shlibs file for packages built against this one, and ldconfig run
    # when the library comes or goes.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    # tavodb-sql links the package's own libTAVODB.so.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/bin")
    # dpkg --purge also removes the error log that hosts wrote beside the
    # library. A postrm of the package's own replaces the one CPack writes for
    # ldconfig, so it runs ldconfig too.
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    include(GNUInstallDirs)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
        set(TAVODB_DEB_LOG "${CMAKE_INSTALL_LIBDIR}/TAVODB.log")
    else()
        set(TAVODB_DEB_LOG "${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/TAVODB.log")
    endif()
    configure_file("${CMAKE_CURRENT_LIST_DIR}/deb-postrm.in" "${PROJECT_BINARY_DIR}/deb/postrm" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/deb/postrm")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)

if(TAVODB_BUILD_TESTS AND NOT TAVODB_SANITIZE)
    set(_tavodb_consumer "${PROJECT_SOURCE_DIR}/tests/consumer")
    if(WIN32)
        string(REPLACE ";" "|" _tavodb_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
        add_test(NAME package_zip
            COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/tests/package-zip
                    -DSOURCE_DIR=${_tavodb_consumer} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
                    -DEMULATOR=${_tavodb_emulator} -DOBJDUMP=${CMAKE_OBJDUMP}
                    -P ${_tavodb_consumer}/run_zip.cmake)
        set_tests_properties(package_zip PROPERTIES RESOURCE_LOCK tavodb_log TIMEOUT 900)
    else()
        add_test(NAME package_deb
            COMMAND sh ${_tavodb_consumer}/run_deb.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/tests/package-deb
                    ${CMAKE_CXX_COMPILER})
        set_tests_properties(package_deb PROPERTIES RESOURCE_LOCK tavodb_log SKIP_RETURN_CODE 77 TIMEOUT 900)
    endif()
    unset(_tavodb_consumer)
endif()
