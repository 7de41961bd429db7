# The API reference: HTML made by Doxygen from the comments of the public
# header (docs/Doxyfile.in), with every warning an error, so that an
# undocumented public type or member fails the build of the reference.
#   cmake --build BUILD --target docs    ->  BUILD/docs/api/html/index.html
# Without Doxygen there is no docs target. TAVODB_API_DOXYFILE_FOR_TESTS then
# stays empty; else it names a second configuration, writing elsewhere, for
# the test that builds the reference and checks its pages.
include_guard(GLOBAL)

find_package(Doxygen QUIET)
set(TAVODB_API_DOXYFILE_FOR_TESTS "")
if(NOT DOXYGEN_FOUND)
    return()
endif()

set(TAVODB_DOCS_OUTPUT "${PROJECT_BINARY_DIR}/docs/api")
configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${PROJECT_BINARY_DIR}/docs/Doxyfile" @ONLY)
set(TAVODB_DOCS_OUTPUT "${PROJECT_BINARY_DIR}/docs/api-test")
configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${PROJECT_BINARY_DIR}/docs/Doxyfile-test" @ONLY)
set(TAVODB_API_DOXYFILE_FOR_TESTS "${PROJECT_BINARY_DIR}/docs/Doxyfile-test")
set(TAVODB_API_REFERENCE_HTML_FOR_TESTS "${TAVODB_DOCS_OUTPUT}/html")
unset(TAVODB_DOCS_OUTPUT)

# Stale pages of members since removed would otherwise stay.
add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${PROJECT_BINARY_DIR}/docs/api/html"
    COMMAND Doxygen::doxygen "${PROJECT_BINARY_DIR}/docs/Doxyfile"
    COMMAND ${CMAKE_COMMAND} -E echo "API reference: ${PROJECT_BINARY_DIR}/docs/api/html/index.html"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Doxygen: the API reference from include/TAVODB.h"
    VERBATIM)
