#!/usr/bin/env bash
# Runs a fuzz target with libFuzzer for a bounded time:
#   scripts/fuzz.sh TARGET SECONDS    one of the targets below
#   scripts/fuzz.sh all SECONDS       each of them in turn, SECONDS each
# Builds with clang in "$TAVODB_BUILD_ROOT/fuzz": the library and the target
# under AddressSanitizer and UndefinedBehaviorSanitizer, SQLite from the
# amalgamation of the installed Debian version (fetch-sqlite-amalgamation.sh)
# with the fuzzer's coverage and AddressSanitizer, so that the fuzzer sees
# the paths an input takes through SQLite too. TAVODB_FUZZ_SYSTEM_SQLITE=1
# uses the system's SQLite instead (the fuzzer then sees only the library).
# The fuzzer starts from a copy of the target's seed corpus (fuzz/corpus/
# TARGET) and keeps what it finds in the build folder, never in the sources:
# new inputs in fuzz-runs/TARGET/corpus, crash inputs in
# fuzz-runs/TARGET/crashes. Exits non-zero when a target crashed, leaked, or
# ran out of time or memory on an input.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

TARGETS=(fuzz_text_conversion fuzz_read_path fuzz_open_damaged)

usage() {
    echo "usage: $0 {$(IFS='|'; echo "${TARGETS[*]}")|all} SECONDS" >&2
    exit 2
}

[ $# -eq 2 ] || usage
case $2 in '' | *[!0-9]*) usage ;; esac
seconds=$2
if [ "$1" = all ]; then
    selected=("${TARGETS[@]}")
else
    selected=()
    for target in "${TARGETS[@]}"; do
        [ "$target" = "$1" ] && selected=("$target")
    done
    [ ${#selected[@]} -eq 1 ] || usage
fi

# Longest input per target: the targets skip longer ones anyway.
max_len() {
    case $1 in
        fuzz_open_damaged) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

# Words of SQL, for the fuzzer to splice into the read path's inputs.
write_sql_dictionary() {
    local word
    for word in SELECT FROM WHERE INSERT INTO VALUES CREATE TABLE INDEX VIEW TRIGGER \
        PRIMARY KEY UNIQUE NOT NULL DEFAULT CHECK REFERENCES WITHOUT ROWID STRICT \
        UPDATE DELETE SET RETURNING UNION ALL JOIN LEFT ON GROUP BY ORDER HAVING LIMIT \
        OFFSET DISTINCT CASE WHEN THEN ELSE END CAST AS BLOB TEXT INTEGER REAL OVER \
        PARTITION WITH BEGIN COMMIT ROLLBACK SAVEPOINT RELEASE PRAGMA writable_schema \
        integrity_check page_size max_page_count journal_mode WAL length hex typeof \
        quote substr replace json json_array json_extract group_concat sum count total \
        char unicode glob like coalesce iif x\'00\' x\'ff\' \'\\xc3\\xa9\' \'\\xf0\\x9f\\x98\\x80\' \
        sqlite_master sqlite_schema "\\x00"; do
        printf '"%s"\n' "$word"
    done
}

ensure_packages "${LINUX_PACKAGES[@]}" clang libclang-rt-14-dev

build="$TAVODB_BUILD_ROOT/fuzz"
sqlite_options=(-DTAVODB_SQLITE_AMALGAMATION_DIR= -DCMAKE_C_FLAGS=)
if [ "${TAVODB_FUZZ_SYSTEM_SQLITE:-0}" != 1 ]; then
    amalgamation=$("$TAVODB_ROOT/scripts/fetch-sqlite-amalgamation.sh" | tail -n 1)
    # sqlite3.c takes no project-wide compile options, but CMAKE_C_FLAGS.
    sqlite_options=(-DTAVODB_SQLITE_AMALGAMATION_DIR="$amalgamation"
                    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer")
fi
say "building ${selected[*]} with clang in $build"
cmake -S "$TAVODB_ROOT" -B "$build" "$WERROR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${sqlite_options[@]}" \
    -DTAVODB_FUZZ=ON -DTAVODB_SANITIZE=fuzzer-no-link,address,undefined \
    -DTAVODB_BUILD_EXAMPLES=OFF -DTAVODB_BUILD_TOOLS=OFF -DTAVODB_TEST_LAUNCHER= >/dev/null
cmake --build "$build" --parallel "$(jobs)" --target "${selected[@]}"

failed=()
for target in "${selected[@]}"; do
    work="$build/fuzz-runs/$target"
    mkdir -p "$work/corpus" "$work/crashes"
    cp -f "$TAVODB_ROOT/fuzz/corpus/$target/"* "$work/corpus/"
    options=(-max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=20
             -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/crashes/")
    if [ "$target" = fuzz_read_path ]; then
        write_sql_dictionary >"$work/sql.dict"
        options+=(-dict="$work/sql.dict")
    fi
    say "fuzzing $target for $seconds s"
    if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/bin/$target" "${options[@]}" "$work/corpus" >"$work/fuzz.log" 2>&1; then
        tail -n 12 "$work/fuzz.log"
    else
        tail -n 60 "$work/fuzz.log"
        echo "$target failed: its input is in $work/crashes, its output in $work/fuzz.log" >&2
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
say "fuzzing found nothing"
