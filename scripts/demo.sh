#!/usr/bin/env bash
# Builds the library, runs the example host (examples/example_host.cpp) on a
# fresh database in a temporary folder, then queries that database with the
# command-line host tavodb-sql. The host prints the error log it produced.
#
# Usage: scripts/demo.sh [--keep]
#   --keep   keep the folder with the database afterwards and say where it is
#            (otherwise it is removed at the end)
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

keep=0
case ${1:-} in
    "") ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
esac

ensure_packages "${LINUX_PACKAGES[@]}"

build=$TAVODB_BUILD_ROOT/demo
say "building in $build"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DTAVODB_BUILD_TESTS=OFF \
    -DTAVODB_BUILD_EXAMPLES=ON >/dev/null

workdir=$(mktemp -d)
if [ $keep -eq 0 ]; then
    trap 'rm -rf "$workdir"' EXIT
fi
say "running the example host on a fresh database in $workdir"
echo "(its source, a walk through every family of members: $TAVODB_ROOT/examples/example_host.cpp)"
"$build/bin/tavodb_example_host" "$workdir"

say "the same database through the command-line host tavodb-sql"
tool=$build/bin/tavodb-sql
query="SELECT type, name FROM sqlite_schema ORDER BY name"
echo "\$ tavodb-sql $workdir/example.db \"$query\""
"$tool" "$workdir/example.db" "$query"
echo "(tavodb-sql --help tells the rest; with a database and no SQL at a terminal it is a shell)"

if [ $keep -eq 1 ]; then
    say "kept the database: $workdir/example.db"
    echo "look inside with: $tool $workdir/example.db"
fi
