#!/usr/bin/env bash
# Builds and runs every test: on Linux, again under Valgrind and under
# AddressSanitizer with UndefinedBehaviorSanitizer, the thread tests under
# ThreadSanitizer, the Windows builds under Wine (64-bit and 32-bit with
# mingw-w64 GCC, 64-bit with clang, 64-bit and 32-bit in the MSVC ABI with
# clang-cl and Microsoft's STL; the 32-bit ones are skipped with
# TAVODB_SKIP_WIN32=1, the MSVC-ABI ones without their kit), and a short run
# of each fuzzer.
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

say "Linux thread tests under ThreadSanitizer"
# Only the programs whose threads share objects or the process: Interrupt
# from a second thread, and threads with objects of their own.
tsan=$TAVODB_BUILD_ROOT/linux-tsan
cmake -S "$TAVODB_ROOT" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVODB_SANITIZE=thread \
    -DTAVODB_BUILD_TOOLS=OFF -DTAVODB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$tsan" --parallel "$(jobs)" --target test_interrupt test_concurrency
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$tsan" -R '^(test_interrupt|test_concurrency)$' --output-on-failure

# The Windows builds under Wine: 64-bit, 32-bit (unless TAVODB_SKIP_WIN32=1)
# and 64-bit again with clang, each timed.
for target in x86_64 i686 clang-x86_64; do
    started=$SECONDS
    "$TAVODB_ROOT/scripts/test-windows.sh" "$target"
    if [ -z "$(windows_skip_reason "$target")" ]; then
        say "Windows $target stage took $((SECONDS - started)) s"
    fi
done

# The MSVC-ABI builds, 64-bit and 32-bit (when the kit is there, and the
# 32-bit one unless TAVODB_SKIP_WIN32=1; else test-windows.sh says why it
# leaves one out). Each builds here; its tests, which mostly wait on Wine, then
# run in the background beside what follows, into a log shown when they end.
background=()   # target:pid:log
stop_background() {
    local job
    for job in "${background[@]}"; do
        kill -- "-$(echo "$job" | cut -d: -f2)" 2>/dev/null || true
    done
}
trap stop_background EXIT
for target in msvc-abi-x86_64 msvc-abi-i686; do
    if [ -n "$(windows_skip_reason "$target")" ]; then
        "$TAVODB_ROOT/scripts/test-windows.sh" "$target"
        continue
    fi
    started=$SECONDS
    "$TAVODB_ROOT/scripts/test-windows.sh" --build-only "$target"
    log=$TAVODB_BUILD_ROOT/$target-tests.log
    say "Windows $target build took $((SECONDS - started)) s; its tests run in the background ($log)"
    # A session of its own, so that whatever ends this script ends them all.
    setsid "$TAVODB_ROOT/scripts/test-windows.sh" --tests-only "$target" >"$log" 2>&1 &
    background+=("$target:$!:$log")
done

say "Fuzzing each target for a short, bounded time"
# The corpora were already replayed by every Linux run above (fuzz_*_replay).
"$TAVODB_ROOT/scripts/fuzz.sh" all 20

while [ ${#background[@]} -gt 0 ]; do
    IFS=: read -r target pid log <<<"${background[0]}"
    status=0
    wait "$pid" || status=$?
    background=("${background[@]:1}")
    say "Windows $target tests, run in the background:"
    cat "$log"
    [ "$status" -eq 0 ] || exit "$status"
done

say "the README's Linux commands, in this clone after the runs above"
# They use build/linux, which the runs above leave alone.
readme_linux=$(readme_block "Linux (system SQLite")
[ -n "$readme_linux" ] || { echo "no Linux block found in README.md" >&2; exit 1; }
printf '%s\n' "$readme_linux"
(cd "$TAVODB_ROOT" && bash -euo pipefail -c "$readme_linux")

say "all tests passed"
