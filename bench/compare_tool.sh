#!/usr/bin/env bash
# tavodb-sql against SQLite's own shell (sqlite3) on the same query and the
# same database: every row of a 1,000,000-row table written to /dev/null,
# in every mode (sqlite3: the same mode's option), for two tables:
#   narrow  4 columns: an integer key, two texts (one of them non-ASCII), an
#           integer, every tenth value NULL;
#   mixed  15 columns: integers, reals, texts and NULLs.
# The two run in alternation, A B A B ..., so that a busy spell of the
# machine falls on both alike; each run's wall time and peak resident memory
# come from /usr/bin/time. Prints the medians, the median of the per-pair
# time ratios, and the verdict against each target: csv and json no slower
# than sqlite3 (ratio <= 1.00), the aligned table faster than sqlite3's
# -column (< 1.00); the other modes are timed once ("-": no time target);
# peak memory under 16 MiB in every mode.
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
make_tables() {
    sqlite3 "$db" "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, note TEXT);
        WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $rows)
        INSERT INTO t SELECT x, 'name-' || x || '-Grüße', x * 7 % 1000,
               CASE WHEN x % 10 = 0 THEN NULL ELSE 'note, with comma ' || x END FROM c;
        CREATE TABLE m(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, c INTEGER, d INTEGER,
                       p REAL, q REAL, r REAL, s REAL, u TEXT, v TEXT, w TEXT, x TEXT, y, z);
        WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < $rows)
        INSERT INTO m SELECT k, k * 31 % 100000, -k, k % 7, CASE WHEN k % 5 = 0 THEN NULL ELSE k * 1000003 END,
               k / 7.0, k * 0.25, CASE WHEN k % 9 = 0 THEN NULL ELSE 1.0 / k END, k * 1e10 + 0.5,
               'text ' || k, 'Straße ' || (k % 100), CASE WHEN k % 3 = 0 THEN NULL ELSE printf('%08d', k) END,
               'a, \"quoted\" one', NULL, CASE WHEN k % 2 = 0 THEN k ELSE 'odd' END FROM c;"
}
if [ ! -f "$db" ] || [ "$(sqlite3 "$db" 'SELECT (SELECT count(*) FROM t) || (SELECT count(*) FROM m)' 2>/dev/null)" != "$rows$rows" ]; then
    rm -f "$db"
    make_tables
fi
declare -A queries=([narrow]="SELECT id, name, qty, note FROM t" [mixed]="SELECT * FROM m")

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

# compare TABLE FORMAT TARGET TOOL-OPTION SQLITE3-OPTIONS: TARGET is the
# highest time ratio that meets the target ("<1" for faster);
# SQLITE3-OPTIONS is split at spaces.
compare() {
    local table=$1 format=$2 target=$3
    local label=$table-$format
    local query=${queries[$table]}
    local mine=("$tool" $4 "$db" "$query")
    local theirs=(sqlite3 $5 "$db" "$query")
    rm -f "$work/$label-tool" "$work/$label-sqlite3"
    # One warm-up run each: the database in the page cache.
    measure warmup "${mine[@]}"
    measure warmup "${theirs[@]}"
    local n=$rounds
    [ "$target" != "-" ] || n=1
    for _ in $(seq "$n"); do
        measure "$label-tool" "${mine[@]}"
        measure "$label-sqlite3" "${theirs[@]}"
    done
    local ratio t_tool t_sqlite m_tool m_sqlite verdict
    ratio=$(paste -d ' ' "$work/$label-tool" "$work/$label-sqlite3" | awk '{ print ($3 > 0 ? $1 / $3 : 0) }' |
        sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    t_tool=$(median "$work/$label-tool" 1)
    t_sqlite=$(median "$work/$label-sqlite3" 1)
    m_tool=$(median "$work/$label-tool" 2)
    m_sqlite=$(median "$work/$label-sqlite3" 2)
    verdict=$(awk -v r="$ratio" -v m="$m_tool" -v t="$target" 'BEGIN {
        ok = (t == "-") ? 1 : (t == "<1") ? (r < 1) : (r <= t + 0)
        print (ok && m < 16384) ? "ok" : "MISS" }')
    printf '%-13s %8s %10s %8.2f %10s %12s  %-6s %s\n' "$label" "$t_tool" "$t_sqlite" "$ratio" "$m_tool" "$m_sqlite" \
        "$target" "$verdict"
}

echo "tavodb-sql against sqlite3 $(sqlite3 -version | cut -d' ' -f1): $rows rows to /dev/null, $rounds runs each, medians"
printf '%-13s %8s %10s %8s %10s %12s  %-6s %s\n' output "tool s" "sqlite3 s" ratio "tool KiB" "sqlite3 KiB" target \
    "verdict (and peak < 16 MiB)"
for table in narrow mixed; do
    compare "$table" csv 1.00 -csv -csv
    compare "$table" json 1.00 -json -json
    compare "$table" aligned "<1" --format=aligned "-column -header"
    # (sqlite3 has no -insert option: insert is left out here.)
    for mode in list tabs line column box table markdown html quote ascii; do
        compare "$table" "$mode" - "-$mode -header" "-$mode -header"
    done
done
