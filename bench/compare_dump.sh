#!/usr/bin/env bash
# .dump against SQLite's own shell (sqlite3) on the same 1,000,000-row
# table: WriteDump, the unit of tavodb-sql's .dump, run by the program
# dump_to_stdout (built with the benchmarks), against `sqlite3 DB .dump`,
# both written to /dev/null. The table mixes integers, reals, texts (some
# with quotes, some non-ASCII), blobs and NULLs. The two texts are compared
# byte for byte first. The runs alternate, A B A B ..., so that a busy spell
# of the machine falls on both alike; wall time and peak resident memory
# come from /usr/bin/time. Prints the medians, the median of the per-pair
# time ratios and the verdict against the target: within 1.2x sqlite3's time.
#
# Usage: bench/compare_dump.sh DUMP_TO_STDOUT WORK_DIR [ROUNDS]   (ROUNDS: 7)
# Needs sqlite3 and /usr/bin/time (Debian: packages sqlite3 and time).
set -euo pipefail

program=$1
work=$2
rounds=${3:-7}
rows=1000000
command -v sqlite3 >/dev/null || { echo "compare_dump.sh: sqlite3 is not installed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "compare_dump.sh: /usr/bin/time is not installed" >&2; exit 2; }

mkdir -p "$work"
db=$work/dump.db
if [ ! -f "$db" ] || [ "$(sqlite3 "$db" 'SELECT count(*) FROM d' 2>/dev/null)" != "$rows" ]; then
    rm -f "$db"
    sqlite3 "$db" "CREATE TABLE d(id INTEGER PRIMARY KEY, n INTEGER, r REAL, t TEXT, u TEXT, b BLOB, x);
        WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < $rows)
        INSERT INTO d SELECT k, k * 7919 % 1000003, k / 7.0, 'text ' || k,
               CASE WHEN k % 3 = 0 THEN NULL ELSE 'it''s Straße ' || (k % 100) END,
               CASE WHEN k % 4 = 0 THEN randomblob(16) ELSE NULL END,
               CASE WHEN k % 2 = 0 THEN k * 0.5 ELSE 'odd' END FROM c;"
fi

"$program" "$db" >"$work/ours.sql"
sqlite3 "$db" .dump >"$work/theirs.sql"
if cmp -s "$work/ours.sql" "$work/theirs.sql"; then same="byte for byte the same"; else same="DIFFERENT"; fi
rm -f "$work/ours.sql" "$work/theirs.sql"

measure() {
    local name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
    cat "$work/time.txt" >>"$work/$name"
}
median() {
    awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rm -f "$work/dump-ours" "$work/dump-sqlite3"
measure warmup "$program" "$db"
measure warmup sqlite3 "$db" .dump
for _ in $(seq "$rounds"); do
    measure dump-ours "$program" "$db"
    measure dump-sqlite3 sqlite3 "$db" .dump
done
ratio=$(paste -d ' ' "$work/dump-ours" "$work/dump-sqlite3" | awk '{ print ($3 > 0 ? $1 / $3 : 0) }' |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "ok" : "MISS" }')
echo ".dump of $rows rows against sqlite3 $(sqlite3 -version | cut -d' ' -f1), $rounds runs each, medians; the texts: $same"
printf '%-8s %8s %10s %8s %10s %12s  %-6s %s\n' output "ours s" "sqlite3 s" ratio "ours KiB" "sqlite3 KiB" target verdict
printf '%-8s %8s %10s %8.2f %10s %12s  %-6s %s\n' dump "$(median "$work/dump-ours" 1)" "$(median "$work/dump-sqlite3" 1)" \
    "$ratio" "$(median "$work/dump-ours" 2)" "$(median "$work/dump-sqlite3" 2)" 1.20 "$verdict"
