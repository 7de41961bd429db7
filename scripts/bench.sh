#!/usr/bin/env bash
# Builds the benchmarks (Release) and compares the library with the least work
# SQLite itself needs for the same results (the floor) and with SQLiteCpp, then
# prints the tables of ratios:
#
#   bench_compare     reads, statements and blobs: library / floor and
#                     library / SQLiteCpp, medians of the repetitions
#   bench_conversion  the library's codec against glibc's mbsrtowcs /
#                     wcsrtombs and iconv
#   bench_memory      peak resident growth of a read of 1,000,000 rows against
#                     the bytes of its cells and row arrays
#   bench_streaming   ForEachRow's streamed read against SQLite's own loop
#   bench_lookups     point lookups through ForEachRow against one reused
#                     prepared statement and against SQLiteCpp
#   bench_typed       ForEachTypedRow's reads and inserts against SQLite's
#                     typed loop, one reused prepared statement and SQLiteCpp
#   tool              tavodb-sql against the sqlite3 shell, whole processes:
#                     1,000,000 rows of 4 and of 15 columns as csv, table and json
#                     (bench/compare_tool.sh); .dump of 1,000,000 rows
#                     (bench/compare_dump.sh); a 200 MB single-line statement
#                     on standard input (bench/compare_long_line.sh)
#   backup            bench_backup: BackupTo of a 200 MB database against
#                     sqlite3_backup_step(-1) done by hand
#   functions         bench_functions: SELECT sum(f(i)) over 1,000,000 rows
#                     with a host function against the same function in C
#   files             bench_store_file: StoreFile / ExtractFile of a 512 MiB
#                     file against SaveBinaryFile / LoadBinaryFile, time and
#                     the peak memory of one call
#
# Usage: scripts/bench.sh [--callgrind] [--only=FAMILY,...] [-- FLAGS...]
#   --callgrind   count instructions instead of timing: every workload runs
#                 once under valgrind's callgrind (repeatable on a busy
#                 machine, and slow: the families run side by side)
#   --only=...    some of: reads, statements, blobs, conversion, memory,
#                 streaming, lookups, typed, tool, backup, functions, files
#                 (tool, backup and files, bound by the system's file writes,
#                 have no callgrind form: --callgrind leaves them out)
#   FLAGS         handed to the Google Benchmark programs, e.g.
#                 --benchmark_repetitions=15 --benchmark_filter='read 200000x4'
#
# The timing runs interleave the sides' repetitions at random, so that a busy
# spell of the machine falls on every side alike. The tables are also written
# to $TAVODB_BUILD_ROOT/bench/results/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

callgrind=0
only=reads,statements,blobs,conversion,memory,streaming,lookups,typed,tool,backup,functions,files
flags=()
while [ $# -gt 0 ]; do
    case $1 in
        --callgrind) callgrind=1 ;;
        --only=*) only=${1#--only=} ;;
        --) shift; flags=("$@"); break ;;
        -h|--help) sed -n '2,43p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
wanted() { [[ ",$only," == *",$1,"* ]]; }

packages=(build-essential cmake pkg-config libsqlite3-dev libbenchmark-dev libsqlitecpp-dev)
[ $callgrind -eq 1 ] && packages+=(valgrind)
[ $callgrind -eq 0 ] && wanted tool && packages+=(sqlite3 time)
ensure_packages "${packages[@]}"

build=$TAVODB_BUILD_ROOT/bench
say "building the benchmarks (Release) in $build"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DTAVODB_BUILD_BENCHMARKS=ON \
    -DTAVODB_BUILD_TESTS=OFF -DTAVODB_BUILD_EXAMPLES=OFF
bin=$build/bin
results=$build/results
mkdir -p "$results"

# The families of bench_compare that were asked for.
compare_only=()
for family in reads statements blobs; do
    wanted $family && compare_only+=($family)
done
compare_only=$(IFS=,; echo "${compare_only[*]}")

# ---- Instruction counts ----

# dumps DIR...: callgrind's dumps in each DIR, in the order they were written
# (the order of registration, with interleaving off).
dumps() {
    local dir
    for dir in "$@"; do
        find "$dir" -name 'callgrind.out.*.*' | awk -F. '{ print $NF "\t" $0 }' | sort -n | cut -f2-
    done
}

# instructions_table TITLE SUBJECT TARGETS DIR...: the per-iteration counts of
# the dumps in the DIRs as a table. TARGETS: side:limit:pattern,... (limit 0:
# no target; pattern: only the workloads whose names hold it).
instructions_table() {
    local title=$1 subject=$2 targets=$3
    shift 3
    dumps "$@" | tr '\n' '\0' | xargs -0 awk -v title="$title" -v subject="$subject" -v targets="$targets" '
        /^desc: Trigger: Client Request: BENCH / {
            line = $0
            sub(/^desc: Trigger: Client Request: BENCH /, "", line)
            iterations = line; sub(/.* /, "", iterations)
            name = substr(line, 1, length(line) - length(iterations) - 1)
        }
        /^totals: / && name != "" {
            # Of a benchmark run several times, the run of most iterations.
            if (!(name in best) || iterations + 0 >= best[name]) {
                best[name] = iterations + 0
                count[name] = $2 / iterations
            }
            slash = match(name, /\/[^\/]*$/)
            workload = substr(name, 1, slash - 1)
            if (!(workload in seen)) { seen[workload] = 1; order[++n] = workload }
            name = ""
        }
        END {
            t = split(targets, target, ",")
            printf "%s (instructions per iteration, callgrind; ratio = %s / other)\n", title, subject
            printf "%-40s %14s", "workload", subject
            for (i = 1; i <= t; i++) { split(target[i], f, ":"); printf " %14s", f[1] }
            for (i = 1; i <= t; i++) { split(target[i], f, ":"); printf " %14s", "/" f[1] }
            printf "  verdict\n"
            for (w = 1; w <= n; w++) {
                key = order[w] "/" subject
                if (!(key in count)) continue
                mine = count[key]
                printf "%-40s %14.0f", order[w], mine
                for (i = 1; i <= t; i++) {
                    split(target[i], f, ":")
                    other = order[w] "/" f[1]
                    if (other in count) printf " %14.0f", count[other]; else printf " %14s", "-"
                }
                verdict = "ok"
                for (i = 1; i <= t; i++) {
                    split(target[i], f, ":")
                    other = order[w] "/" f[1]
                    if (!(other in count) || count[other] == 0) { printf " %14s", "-"; continue }
                    ratio = mine / count[other]
                    if (f[2] + 0 > 0 && index(order[w], f[3]) > 0) {
                        printf " %7.3f (%4.2f)", ratio, f[2]
                        if (ratio > f[2] + 0) verdict = "MISS"
                    } else {
                        printf " %7.3f       ", ratio
                    }
                }
                printf "  %s\n", verdict
            }
        }'
}

# run_callgrind NAME PROGRAM ARGS...: runs PROGRAM once per workload under
# callgrind, collecting only the measured parts, into $results/callgrind-NAME/.
run_callgrind() {
    local name=$1 program=$2
    shift 2
    local dir=$results/callgrind-$name
    rm -rf "$dir"
    mkdir -p "$dir"
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dir/callgrind.out.%p" \
        "$bin/$program" --benchmark_repetitions=1 --benchmark_min_time=0.01 \
        --benchmark_enable_random_interleaving=false "$@" ${flags[@]+"${flags[@]}"} >"$dir/log" 2>&1
}

if [ $callgrind -eq 1 ]; then
    say "counting instructions under callgrind (slow)"
    pids=()
    # The reads in two processes, one per shape of table: the longest part.
    if wanted reads; then
        run_callgrind reads-narrow bench_compare --only=reads --benchmark_filter='read 200000x4' & pids+=($!)
        run_callgrind reads-wide bench_compare --only=reads --benchmark_filter='read 20000x40' & pids+=($!)
    fi
    for family in statements blobs; do
        wanted $family || continue
        run_callgrind $family bench_compare --only=$family & pids+=($!)
    done
    if wanted conversion; then
        run_callgrind conversion bench_conversion & pids+=($!)
    fi
    for family in streaming lookups typed functions; do
        wanted $family && { run_callgrind $family bench_$family & pids+=($!); }
    done
    failed=0
    for pid in ${pids[@]+"${pids[@]}"}; do wait "$pid" || failed=1; done
    [ $failed -eq 0 ] || { echo "a callgrind run failed; see $results/callgrind-*/log" >&2; exit 1; }

    report=$results/instructions.txt
    : >"$report"
    if [ -n "$compare_only" ]; then
        dirs=()
        wanted reads && dirs+=("$results/callgrind-reads-narrow" "$results/callgrind-reads-wide")
        for family in statements blobs; do
            wanted $family && dirs+=("$results/callgrind-$family")
        done
        instructions_table "bench_compare: library against the floor and SQLiteCpp" library \
            "floor:1.05:,sqlitecpp:1.0:" "${dirs[@]}" >>"$report"
        echo >>"$report"
    fi
    if wanted conversion; then
        instructions_table "bench_conversion: the library's codec against glibc and iconv" library \
            "glibc:0.25:ascii,iconv:0:,alloc:0:" "$results/callgrind-conversion" >>"$report"
        echo >>"$report"
    fi
    if wanted streaming; then
        instructions_table "bench_streaming: ForEachRow against SQLite's own loop" foreachrow \
            "limit:1.2:,typedlimit:1.25:,numbertext:0:,readfromtable:0:" "$results/callgrind-streaming" >>"$report"
        echo >>"$report"
    fi
    if wanted lookups; then
        instructions_table "bench_lookups: ForEachRow point lookups" foreachrow \
            "limit:1.15:,sqlitecpp:1.0:,typedlimit:1.15:,numbertext:0:" "$results/callgrind-lookups" >>"$report"
        echo >>"$report"
    fi
    if wanted typed; then
        instructions_table "bench_typed: ForEachTypedRow against SQLite's typed loop and SQLiteCpp" foreachtypedrow \
            "typedloop:1.25:,sqlitecpp:1.0:read,reused:1.2:,foreachrow:0:" "$results/callgrind-typed" >>"$report"
        echo >>"$report"
    fi
    if wanted functions; then
        instructions_table "bench_functions: host functions against the same function in C" library \
            "c:1.3:" "$results/callgrind-functions" >>"$report"
    fi
    say "instruction counts"
    cat "$report"
    exit 0
fi

# ---- Timings ----

summaries=()
if [ -n "$compare_only" ]; then
    say "bench_compare ($compare_only)"
    "$bin/bench_compare" --only="$compare_only" --summary_out="$results/compare.txt" ${flags[@]+"${flags[@]}"}
    summaries+=("$results/compare.txt")
fi
if wanted conversion; then
    say "bench_conversion"
    "$bin/bench_conversion" --summary_out="$results/conversion.txt" ${flags[@]+"${flags[@]}"}
    summaries+=("$results/conversion.txt")
fi
for family in streaming lookups typed functions; do
    wanted $family || continue
    say "bench_$family"
    "$bin/bench_$family" --summary_out="$results/$family.txt" ${flags[@]+"${flags[@]}"}
    summaries+=("$results/$family.txt")
done
if wanted memory; then
    say "bench_memory"
    "$bin/bench_memory" --summary_out="$results/memory.txt"
    summaries+=("$results/memory.txt")
fi
if wanted backup; then
    say "bench_backup"
    "$bin/bench_backup" --summary_out="$results/backup.txt" ${flags[@]+"${flags[@]}"}
    summaries+=("$results/backup.txt")
fi
if wanted files; then
    say "bench_store_file"
    "$bin/bench_store_file" --summary_out="$results/files.txt" ${flags[@]+"${flags[@]}"}
    summaries+=("$results/files.txt")
fi
if wanted tool; then
    say "tavodb-sql against the sqlite3 shell"
    "$TAVODB_ROOT/bench/compare_tool.sh" "$bin/tavodb-sql" "$results/tool-work" >"$results/tool.txt"
    summaries+=("$results/tool.txt")
    "$TAVODB_ROOT/bench/compare_dump.sh" "$bin/dump_to_stdout" "$results/tool-work" >"$results/dump.txt"
    summaries+=("$results/dump.txt")
    "$TAVODB_ROOT/bench/compare_long_line.sh" "$bin/tavodb-sql" "$results/tool-work" >"$results/long-line.txt"
    summaries+=("$results/long-line.txt")
fi

say "ratios"
for summary in ${summaries[@]+"${summaries[@]}"}; do
    cat "$summary"
    echo
done
