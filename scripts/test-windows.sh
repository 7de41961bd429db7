#!/usr/bin/env bash
# test-windows.sh [TARGET...] — cross-builds the library and its tests for
# Windows and runs the tests under Wine, once per target:
#   x86_64        64-bit, mingw-w64 GCC            (build folder windows/)
#   i686          32-bit, mingw-w64 GCC            (windows-i686/)
#   clang-x86_64  64-bit, clang and lld for mingw  (windows-clang/)
# Without targets: all three, but i686 is left out (and the script says so)
# when TAVODB_SKIP_WIN32=1, for machines where adding the i386 architecture
# (for wine32) is not wanted. SQLite is built from the amalgamation of
# Debian's own source package, made once and cached outside the source tree.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(x86_64 i686 clang-x86_64)
fi
wanted=()
for target in "${targets[@]}"; do
    case $target in
        x86_64|clang-x86_64) wanted+=("$target") ;;
        i686)
            if skip_win32; then
                say "skipping the 32-bit Windows build and tests (TAVODB_SKIP_WIN32=1)"
            else
                wanted+=("$target")
            fi ;;
        *) echo "test-windows.sh: unknown target '$target' (x86_64, i686, clang-x86_64)" >&2; exit 2 ;;
    esac
done
[ ${#wanted[@]} -eq 0 ] && exit 0

ensure_windows_packages
amalgamation=$("$TAVODB_ROOT/scripts/fetch-sqlite-amalgamation.sh" | tail -n 1)

for target in "${wanted[@]}"; do
    case $target in
        x86_64)       dir=windows;       toolchain=toolchain-mingw-w64-x86_64.cmake ;;
        i686)         dir=windows-i686;  toolchain=toolchain-mingw-w64-i686.cmake ;;
        clang-x86_64) dir=windows-clang; toolchain=toolchain-clang-mingw-w64-x86_64.cmake ;;
    esac
    say "Windows $target: build, and the tests under Wine"
    configure_and_build "$TAVODB_BUILD_ROOT/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$TAVODB_ROOT/cmake/$toolchain" \
        -DTAVODB_SQLITE_AMALGAMATION_DIR="$amalgamation"
    ctest --test-dir "$TAVODB_BUILD_ROOT/$dir" --output-on-failure
done
