#!/usr/bin/env bash
# Builds and runs every test: on Linux, again under Valgrind and under
# AddressSanitizer with UndefinedBehaviorSanitizer, the Windows builds under
# Wine (64-bit and 32-bit with mingw-w64 GCC, 64-bit with clang, 64-bit in the
# MSVC ABI with clang-cl and Microsoft's STL; the 32-bit one is skipped with
# TAVODB_SKIP_WIN32=1, the MSVC-ABI one without its kit), and a short run of
# each fuzzer.
# Installs what is missing first.
# Exits non-zero on the first failure.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

ensure_packages "${LINUX_PACKAGES[@]}" valgrind clang libclang-rt-14-dev
ensure_windows_packages

say "Linux build and tests"
configure_and_build "$TAVODB_BUILD_ROOT/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVODB_TEST_LAUNCHER=
ctest --test-dir "$TAVODB_BUILD_ROOT/linux" --output-on-failure

say "Linux tests under Valgrind's memcheck"
# The same programs, each run by valgrind: any error, or memory definitely or
# indirectly lost, fails the test. Valgrind 3.19 misreads glibc's AVX2 wide
# string routines (reads it thinks run past a block), so they are switched off.
configure_and_build "$TAVODB_BUILD_ROOT/linux" \
    "-DTAVODB_TEST_LAUNCHER=valgrind;-q;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite,indirect;--show-leak-kinds=definite,indirect"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 TAVODB_UNDER_VALGRIND=1 \
    ctest --test-dir "$TAVODB_BUILD_ROOT/linux" --output-on-failure

say "Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build "$TAVODB_BUILD_ROOT/linux-sanitize" -DCMAKE_BUILD_TYPE=Debug \
    -DTAVODB_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$TAVODB_BUILD_ROOT/linux-sanitize" --output-on-failure

# The Windows builds under Wine: 64-bit, 32-bit (unless TAVODB_SKIP_WIN32=1)
# and 64-bit again with clang, each timed.
for target in x86_64 i686 clang-x86_64; do
    started=$SECONDS
    "$TAVODB_ROOT/scripts/test-windows.sh" "$target"
    if [ -z "$(windows_skip_reason "$target")" ]; then
        say "Windows $target stage took $((SECONDS - started)) s"
    fi
done

# 64-bit in the MSVC ABI, when its kit is there (else test-windows.sh says
# why it is left out). Its tests, which mostly wait on Wine, run in the
# background beside the fuzzing step, into a log shown when they end.
msvc_tests=
if [ -z "$(windows_skip_reason msvc-abi-x86_64)" ]; then
    started=$SECONDS
    "$TAVODB_ROOT/scripts/test-windows.sh" --build-only msvc-abi-x86_64
    msvc_log=$TAVODB_BUILD_ROOT/windows-msvc-abi-tests.log
    say "Windows msvc-abi-x86_64 build took $((SECONDS - started)) s; its tests run in the background ($msvc_log)"
    # A session of its own, so that whatever ends this script ends them all.
    setsid "$TAVODB_ROOT/scripts/test-windows.sh" --tests-only msvc-abi-x86_64 >"$msvc_log" 2>&1 &
    msvc_tests=$!
    trap '[ -z "$msvc_tests" ] || kill -- "-$msvc_tests" 2>/dev/null || true' EXIT
else
    "$TAVODB_ROOT/scripts/test-windows.sh" msvc-abi-x86_64
fi

say "Fuzzing each target for a short, bounded time"
# The corpora were already replayed by every Linux run above (fuzz_*_replay).
"$TAVODB_ROOT/scripts/fuzz.sh" all 20

if [ -n "$msvc_tests" ]; then
    status=0
    wait "$msvc_tests" || status=$?
    msvc_tests=
    say "Windows msvc-abi-x86_64 tests, run in the background:"
    cat "$msvc_log"
    [ "$status" -eq 0 ] || exit "$status"
fi

say "the README's Linux commands, in this clone after the runs above"
# They use build/linux, which the runs above leave alone.
readme_linux=$(readme_block "Linux (system SQLite")
[ -n "$readme_linux" ] || { echo "no Linux block found in README.md" >&2; exit 1; }
printf '%s\n' "$readme_linux"
(cd "$TAVODB_ROOT" && bash -euo pipefail -c "$readme_linux")

say "all tests passed"
