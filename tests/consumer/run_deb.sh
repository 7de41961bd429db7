#!/bin/sh
# The .deb as a user meets it: made by cpack, installed with dpkg -i on this
# machine's own system, the consumer built against /usr through find_package
# and through pkg-config with no hints and run, the package's tavodb-sql
# run (by root, and by a user who cannot write the log that root's runs left
# in /usr/lib: --log must not show it as that user's), then the package
# purged again, its error log with it. However the test ends (a failure, an
# interruption), the package it installed is removed; a run killed outright
# leaves a marker by which the next run removes it first.
#
# Usage: run_deb.sh BUILD_DIR WORK_DIR CXX_COMPILER
# Exit 77 (skipped): not root and no password-less sudo, no dpkg, or a tavodb
# package that this test did not install is already there (left alone).
set -eu
build=$1
work=$2
cxx=$3
here=$(cd "$(dirname "$0")" && pwd)
package=tavodb
marker=/var/tmp/tavodb-package-test.installed
log=/usr/lib/TAVODB.log   # written beside the library by the hosts run below

skip() { echo "skipped: $*"; exit 77; }
command -v dpkg >/dev/null 2>&1 || skip "no dpkg on this system"
if [ "$(id -u)" -eq 0 ]; then
    as_root() { "$@"; }
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root() { sudo -n "$@"; }
else
    skip "installing a package needs root or password-less sudo"
fi
# installed: dpkg knows the package in any state but "not-installed".
installed() {
    state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != not-installed ]
}

rm -rf "$work"
mkdir -p "$work"
cmake_command=$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$build/CMakeCache.txt")
cpack_command="$(dirname "$cmake_command")/cpack"
"$cpack_command" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work/package/"*.deb)

# What the package holds and declares.
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents.txt"
for file in ./usr/bin/tavodb-sql ./usr/include/TAVODB.h ./usr/lib/libTAVODB.so ./usr/lib/cmake/TAVODB/TAVODBConfig.cmake \
    ./usr/lib/pkgconfig/tavodb.pc; do
    grep -qx "$file" "$work/contents.txt" || { echo "$deb lacks $file" >&2; cat "$work/contents.txt" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in *libsqlite3-0*) ;; *) echo "Depends lacks libsqlite3-0: $depends" >&2; exit 1 ;; esac

# One run at a time on this machine: the system is shared.
lock=/var/tmp/tavodb-package-test.lock
[ -e "$lock" ] || as_root touch "$lock"
exec 9<"$lock"
flock 9
if installed; then
    [ -e "$marker" ] || skip "a $package package is installed on this system; the test leaves it alone"
    echo "removing the $package package that an interrupted run of this test left installed"
    as_root dpkg --purge "$package" >/dev/null
    as_root rm -f "$marker" "$log"
fi

had_log=0
[ -e "$log" ] && had_log=1
cleanup() {
    status=$?
    trap - EXIT INT TERM HUP
    if installed; then
        as_root dpkg --purge "$package" >/dev/null || status=1
    fi
    [ $had_log -eq 1 ] || as_root rm -f "$log"
    as_root rm -f "$marker"
    exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

as_root touch "$marker"   # before dpkg: a run killed from here on is cleaned up by the next
as_root dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }

cmake -DPREFIX=/usr -DSYSTEM=ON -DWORK_DIR="$work/consumer" -DSOURCE_DIR="$here" -DCXX_COMPILER="$cxx" \
    -P "$here/run_consumer.cmake"

# Root's runs wrote the log; another user's run cannot, and says so.
as_root /usr/bin/tavodb-sql :memory: "SELECT * FROM written_by_root" 2>/dev/null || true
as_root test -f "$log" || { echo "no error log at $log after root's runs" >&2; exit 1; }
as_user() { if [ "$(id -u)" -eq 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; else "$@"; fi; }
status=0
(cd / && as_user /usr/bin/tavodb-sql --log :memory: "SELECT * FROM nope") 2>"$work/user-log.txt" || status=$?
expected="tavodb-sql: no such table: nope
  SQL argument 1: SELECT * FROM nope
tavodb-sql: this run could not write the error log $log, so it holds no entry of this run"
if [ $status -ne 1 ] || [ "$(cat "$work/user-log.txt")" != "$expected" ]; then
    echo "tavodb-sql --log by a user who cannot write $log (exit $status) said:" >&2
    cat "$work/user-log.txt" >&2
    exit 1
fi

as_root dpkg --purge "$package" >/dev/null
if installed || [ -e /usr/lib/libTAVODB.so ] || [ -e /usr/bin/tavodb-sql ]; then
    echo "the package's files outlived dpkg --purge" >&2
    exit 1
fi
if [ -e "$log" ]; then
    echo "the error log $log outlived dpkg --purge" >&2
    exit 1
fi
echo "installed, used and removed $(basename "$deb")"
