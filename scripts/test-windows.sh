#!/usr/bin/env bash
# test-windows.sh [--build-only|--tests-only] [TARGET...] — cross-builds the
# library and its tests for Windows and runs the tests under Wine (or only
# one of the two: --tests-only runs the tests of an earlier --build-only),
# once per target:
#   x86_64           64-bit, mingw-w64 GCC                 (build folder windows/)
#   i686             32-bit, mingw-w64 GCC                 (windows-i686/)
#   clang-x86_64     64-bit, clang and lld for mingw       (windows-clang/)
#   msvc-abi-x86_64  64-bit, MSVC ABI: clang-cl and lld-link against
#                    Microsoft's STL, with the MSVC-ABI kit (windows-msvc-abi/)
#   msvc-abi-i686    32-bit, MSVC ABI                      (windows-msvc-abi-i686/)
# Without targets: all five. A target is left out, and the script says why,
# when TAVODB_SKIP_WIN32=1 (the 32-bit ones: for machines where adding the
# i386 architecture, for wine32, is not wanted) or when there is no MSVC-ABI
# kit (the msvc-abi ones: TAVODB_MSVC_ABI_KIT, default ../shared/msvc-abi
# beside the project). SQLite is built from the amalgamation of Debian's own source
# package, made once and cached outside the source tree. Each target's
# build and test times are printed.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

build=1
tests=1
case ${1:-} in
    --build-only) tests=0; shift ;;
    --tests-only) build=0; shift ;;
esac
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(x86_64 i686 clang-x86_64 msvc-abi-x86_64 msvc-abi-i686)
fi
wanted=()
for target in "${targets[@]}"; do
    case $target in
        x86_64|i686|clang-x86_64|msvc-abi-x86_64|msvc-abi-i686) ;;
        *) echo "test-windows.sh: unknown target '$target'" \
                "(x86_64, i686, clang-x86_64, msvc-abi-x86_64, msvc-abi-i686)" >&2
           exit 2 ;;
    esac
    reason=$(windows_skip_reason "$target")
    if [ -n "$reason" ]; then
        say "skipping the Windows $target build and tests: $reason"
    else
        wanted+=("$target")
    fi
done
[ ${#wanted[@]} -eq 0 ] && exit 0

if [ $build = 1 ]; then
    ensure_windows_packages
    amalgamation=$("$TAVODB_ROOT/scripts/fetch-sqlite-amalgamation.sh" | tail -n 1)
fi

for target in "${wanted[@]}"; do
    extra=()
    case $target in
        x86_64)          dir=windows;          toolchain=toolchain-mingw-w64-x86_64.cmake ;;
        i686)            dir=windows-i686;     toolchain=toolchain-mingw-w64-i686.cmake ;;
        clang-x86_64)    dir=windows-clang;    toolchain=toolchain-clang-mingw-w64-x86_64.cmake ;;
        msvc-abi-x86_64) dir=windows-msvc-abi; toolchain=toolchain-clang-cl-msvc-abi.cmake
                         extra=(-DTAVODB_MSVC_ABI_KIT="$(msvc_abi_kit_dir)") ;;
        msvc-abi-i686)   dir=windows-msvc-abi-i686; toolchain=toolchain-clang-cl-msvc-abi-i686.cmake
                         extra=(-DTAVODB_MSVC_ABI_KIT="$(msvc_abi_kit_dir)") ;;
    esac
    times=""
    if [ $build = 1 ]; then
        say "Windows $target: build"
        started=$SECONDS
        configure_and_build "$TAVODB_BUILD_ROOT/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_TOOLCHAIN_FILE="$TAVODB_ROOT/cmake/$toolchain" \
            -DTAVODB_SQLITE_AMALGAMATION_DIR="$amalgamation" "${extra[@]}"
        times="build $((SECONDS - started)) s"
    fi
    if [ $tests = 1 ]; then
        say "Windows $target: the tests under Wine"
        started=$SECONDS
        ctest_under_wine "$TAVODB_BUILD_ROOT/$dir"
        times="${times:+$times, }tests $((SECONDS - started)) s"
    fi
    say "Windows $target: $times"
done
