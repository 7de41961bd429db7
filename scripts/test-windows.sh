#!/usr/bin/env bash
# Cross-builds the library and its tests for Windows with mingw-w64 and runs
# the tests under Wine. SQLite is built from the amalgamation of Debian's own
# source package, made once and cached outside the source tree.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

ensure_packages "${WINDOWS_PACKAGES[@]}"
amalgamation=$("$TAVODB_ROOT/scripts/fetch-sqlite-amalgamation.sh" | tail -n 1)

configure_and_build "$TAVODB_BUILD_ROOT/windows" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$TAVODB_ROOT/cmake/toolchain-mingw-w64-x86_64.cmake" \
    -DTAVODB_SQLITE_AMALGAMATION_DIR="$amalgamation"
ctest --test-dir "$TAVODB_BUILD_ROOT/windows" --output-on-failure
