#!/usr/bin/env bash
# tavodb-sql against SQLite's own shell (sqlite3) on the same query and the
# same database: every row of a 1,000,000-row table (an integer key, two
# texts, one of them non-ASCII, an integer, every tenth value NULL) written
# to /dev/null, as csv and as the aligned table (sqlite3: -csv, and -column
# -header). The two run in alternation, A B A B ..., so that a busy spell of
# the machine falls on both alike; each run's wall time and peak resident
# memory come from /usr/bin/time. Prints the medians, the median of the
# per-pair time ratios, and for csv the verdict against its targets (time
# within 1.3x of sqlite3's, peak memory under 64 MiB).
#
# Usage: bench/compare_tool.sh TAVODB_SQL WORK_DIR [ROUNDS]   (ROUNDS: 7)
# Needs sqlite3 and /usr/bin/time (Debian: packages sqlite3 and time).
set -euo pipefail

tool=$1
work=$2
rounds=${3:-7}
rows=1000000
command -v sqlite3 >/dev/null || { echo "compare_tool.sh: sqlite3 is not installed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "compare_tool.sh: /usr/bin/time is not installed" >&2; exit 2; }

mkdir -p "$work"
db=$work/rows.db
if [ ! -f "$db" ] || [ "$(sqlite3 "$db" 'SELECT count(*) FROM t' 2>/dev/null)" != "$rows" ]; then
    rm -f "$db"
    sqlite3 "$db" "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, note TEXT);
        WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $rows)
        INSERT INTO t SELECT x, 'name-' || x || '-Grüße', x * 7 % 1000,
               CASE WHEN x % 10 = 0 THEN NULL ELSE 'note, with comma ' || x END FROM c;"
fi
query="SELECT id, name, qty, note FROM t"

# measure NAME COMMAND...: one run, its "seconds kilobytes" appended to $work/NAME.
measure() {
    local name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
    cat "$work/time.txt" >>"$work/$name"
}

# median FILE COLUMN
median() {
    awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare LABEL TARGETS TOOL-OPTION SQLITE3-OPTIONS: TARGETS "yes" checks
# the csv targets; SQLITE3-OPTIONS is split at spaces.
compare() {
    local label=$1 targets=$2
    local mine=("$tool" $3 "$db" "$query")
    local theirs=(sqlite3 $4 "$db" "$query")
    rm -f "$work/$label-tool" "$work/$label-sqlite3"
    # One warm-up run each: the database in the page cache.
    measure warmup "${mine[@]}"
    measure warmup "${theirs[@]}"
    for _ in $(seq "$rounds"); do
        measure "$label-tool" "${mine[@]}"
        measure "$label-sqlite3" "${theirs[@]}"
    done
    local ratio t_tool t_sqlite m_tool m_sqlite verdict=""
    ratio=$(paste -d ' ' "$work/$label-tool" "$work/$label-sqlite3" | awk '{ print ($3 > 0 ? $1 / $3 : 0) }' |
        sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    t_tool=$(median "$work/$label-tool" 1)
    t_sqlite=$(median "$work/$label-sqlite3" 1)
    m_tool=$(median "$work/$label-tool" 2)
    m_sqlite=$(median "$work/$label-sqlite3" 2)
    if [ "$targets" = yes ]; then
        verdict=$(awk -v r="$ratio" -v m="$m_tool" 'BEGIN { print (r <= 1.3 && m < 65536) ? "ok" : "MISS" }')
    fi
    printf '%-6s %10s %10s %8.2f %12s %12s  %s\n' "$label" "$t_tool" "$t_sqlite" "$ratio" "$m_tool" "$m_sqlite" "$verdict"
}

echo "tavodb-sql against sqlite3 $(sqlite3 -version | cut -d' ' -f1): $rows rows to /dev/null, $rounds runs each, medians"
printf '%-6s %10s %10s %8s %12s %12s  %s\n' format "tool s" "sqlite3 s" ratio "tool KiB" "sqlite3 KiB" "verdict (csv: ratio <= 1.30, peak < 64 MiB)"
compare csv yes --format=csv -csv
compare table no --format=table "-column -header"
