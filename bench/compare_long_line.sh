#!/usr/bin/env bash
# One long line on standard input, tavodb-sql against SQLite's own shell
# (sqlite3): a single-line statement of about SIZE megabytes (a string
# literal of that length; its result is one short row), read from a file on
# standard input into an in-memory database. The runs alternate,
# A B A B ...; wall time and peak resident memory come from /usr/bin/time.
# Prints the medians, the median of the per-pair time ratios, and the
# verdict against the target: within 2x sqlite3's time.
#
# Usage: bench/compare_long_line.sh TAVODB_SQL WORK_DIR [SIZE_MB] [ROUNDS]   (200, 5)
# Needs sqlite3 and /usr/bin/time (Debian: packages sqlite3 and time).
set -euo pipefail

tool=$1
work=$2
size=${3:-200}
rounds=${4:-5}
command -v sqlite3 >/dev/null || { echo "compare_long_line.sh: sqlite3 is not installed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "compare_long_line.sh: /usr/bin/time is not installed" >&2; exit 2; }

mkdir -p "$work"
line=$work/line-$size.sql
if [ ! -f "$line" ]; then
    { printf "SELECT length('"; head -c $((size * 1000000)) /dev/zero | tr '\0' x; printf "') AS n;\n"; } >"$line"
fi

measure() {
    local name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" <"$line" >/dev/null
    cat "$work/time.txt" >>"$work/$name"
}
median() {
    awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rm -f "$work/line-tool" "$work/line-sqlite3"
measure warmup "$tool" :memory:
measure warmup sqlite3 :memory:
for _ in $(seq "$rounds"); do
    measure line-tool "$tool" :memory:
    measure line-sqlite3 sqlite3 :memory:
done
ratio=$(paste -d ' ' "$work/line-tool" "$work/line-sqlite3" | awk '{ print ($3 > 0 ? $1 / $3 : 0) }' |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 2.0) ? "ok" : "MISS" }')
echo "a $size MB single-line statement on standard input against sqlite3 $(sqlite3 -version | cut -d' ' -f1), $rounds runs each, medians"
printf '%-8s %8s %10s %8s %10s %12s  %-6s %s\n' input "tool s" "sqlite3 s" ratio "tool KiB" "sqlite3 KiB" target verdict
printf '%-8s %8s %10s %8.2f %10s %12s  %-6s %s\n' line "$(median "$work/line-tool" 1)" "$(median "$work/line-sqlite3" 1)" \
    "$ratio" "$(median "$work/line-tool" 2)" "$(median "$work/line-sqlite3" 2)" 2.00 "$verdict"
