#!/usr/bin/env bash
# Builds the library and runs the example host on a fresh database in a
# temporary folder; the host prints the error log it produced.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

ensure_packages "${LINUX_PACKAGES[@]}"

say "building"
configure_and_build "$TAVODB_BUILD_ROOT/demo" -DCMAKE_BUILD_TYPE=Release -DTAVODB_BUILD_TESTS=OFF \
    -DTAVODB_BUILD_EXAMPLES=ON >/dev/null

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
say "running the example host on a fresh database in $workdir"
"$TAVODB_BUILD_ROOT/demo/bin/tavodb_example_host" "$workdir"
