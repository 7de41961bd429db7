#!/usr/bin/env bash
# fetch-sqlite-amalgamation.sh — make the SQLite amalgamation for the Windows build.
#
# Contract:
#   * Builds sqlite3.c, sqlite3.h and sqlite3ext.h from Debian's own source
#     package of the SAME version as the installed libsqlite3-dev, so the
#     Windows and Linux builds run the same SQLite (Debian patches included).
#   * Result is cached outside the source tree in
#       ${TAVODB_CACHE_DIR:-$HOME/.cache/tavodb}/sqlite-amalgamation-VERSION/
#     and that folder is the LAST line printed on stdout (everything else goes
#     to stderr). Typical use:
#       dir=$(scripts/fetch-sqlite-amalgamation.sh | tail -n1)
#       cmake ... -DTAVODB_SQLITE_AMALGAMATION_DIR="$dir"
#   * Idempotent: if the cache already holds sqlite3.c and sqlite3.h it only
#     prints the folder. Missing tools are installed with apt-get (as root, or
#     through sudo otherwise).
#   * Never touches the machine's apt configuration: `apt-get source` runs
#     with a private sources folder (deb-src only), lists and caches under the
#     cache folder.
set -euo pipefail

log() { printf 'fetch-sqlite-amalgamation: %s\n' "$*" >&2; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# apt_need WHAT:PKG... — install PKG when WHAT (a command, or an /absolute
# path) is missing.
apt_need() {
  local missing=() item what
  for item in "$@"; do
    what=${item%%:*}
    case $what in
      /*) [ -e "$what" ] ;;
      *) command -v "$what" >/dev/null 2>&1 ;;
    esac || missing+=("${item#*:}")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  log "installing ${missing[*]}"
  $SUDO apt-get update -qq >&2
  $SUDO env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The version to match comes from the installed -dev package (installed if absent).
apt_need /usr/include/sqlite3.h:libsqlite3-dev
SRC_PKG=$(dpkg-query -W -f='${source:Package}' libsqlite3-dev)      # sqlite3
VERSION=$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)      # e.g. 3.40.1-2+deb12u2

CACHE_ROOT="${TAVODB_CACHE_DIR:-${HOME:-/tmp}/.cache/tavodb}"
OUT="$CACHE_ROOT/sqlite-amalgamation-$VERSION"
have_cache() { [ -f "$OUT/sqlite3.c" ] && [ -f "$OUT/sqlite3.h" ]; }
if have_cache; then echo "$OUT"; exit 0; fi
mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/fetch-sqlite.lock"      # one builder at a time
flock 9
if have_cache; then echo "$OUT"; exit 0; fi
rm -rf "$CACHE_ROOT"/sqlite-build.*          # leftovers of a killed run

# Build needs: dpkg-source (dpkg-dev), a C toolchain and make, tclsh (for the
# amalgamation generator), the archive keyring for Signed-By.
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
apt_need dpkg-source:dpkg-dev gcc:build-essential make:make \
         tclsh:tcl xz:xz-utils "$KEYRING:debian-archive-keyring"

# Private apt configuration: deb-src entries only, own lists and caches.
CODENAME=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
APT_DIR="$CACHE_ROOT/apt-src"
mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" \
         "$APT_DIR/cache/archives/partial"
cat >"$APT_DIR/sources.list.d/debian-src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $CODENAME $CODENAME-updates
Components: main
Signed-By: $KEYRING

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $CODENAME-security
Components: main
Signed-By: $KEYRING
EOF
APT_OPTS=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
  -o "Dir::State::Lists=$APT_DIR/lists"
  -o "Dir::Cache=$APT_DIR/cache"
  -o "Dir::Cache::archives=$APT_DIR/cache/archives"
  -o "APT::Sandbox::User=$(id -un)"   # the _apt user cannot enter e.g. /root
)

WORK=$(mktemp -d "$CACHE_ROOT/sqlite-build.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
log "apt-get update (private deb-src config in $APT_DIR)"
apt-get "${APT_OPTS[@]}" update -qq >&2
log "apt-get source $SRC_PKG=$VERSION"
( cd "$WORK" && apt-get "${APT_OPTS[@]}" source -qq --only-source \
    "$SRC_PKG=$VERSION" ) >&2 || {
  log "no source for $SRC_PKG=$VERSION in the archive: the installed libsqlite3-dev"
  log "is probably outdated; upgrade it (apt-get install libsqlite3-dev) and retry"
  exit 1; }

# The extracted tree is the only directory in $WORK (patches already applied).
TREE=$(find "$WORK" -mindepth 1 -maxdepth 1 -type d | head -n1)
[ -n "$TREE" ] && [ -f "$TREE/configure" ] || { log "no source tree in $WORK"; exit 1; }
# Debian's -DSQLITE_* build defines (the CFLAGS block of debian/rules). The
# ENABLE/OMIT ones must reach configure: it hands them to the parser and
# keyword generators (e.g. DELETE ... LIMIT needs ENABLE_UPDATE_DELETE_LIMIT).
DEB_DEFS=$(sed -n '/^export CFLAGS/,/[^\\]$/p' "$TREE/debian/rules" \
  | grep -o -- '-DSQLITE_[A-Za-z0-9_]*\(=[^ \\]*\)\?' | tr '\n' ' ' || true)
GEN_DEFS=$(printf '%s\n' $DEB_DEFS | grep -E -- '^-DSQLITE_(ENABLE|OMIT)_' | tr '\n' ' ' || true)
log "generating the amalgamation in $TREE with: $GEN_DEFS"
mkdir -p "$WORK/bld"
( cd "$WORK/bld" && "$TREE/configure" --disable-tcl --enable-fts4 --enable-fts5 \
    CFLAGS="-O2 $GEN_DEFS" >&2 \
    && make -j"$(nproc)" sqlite3.c sqlite3.h sqlite3ext.h >&2 ) >&2

# Publish atomically so a half-written cache is never taken as complete.
STAGE="$WORK/out"
mkdir -p "$STAGE"
cp "$WORK/bld/sqlite3.c" "$WORK/bld/sqlite3.h" "$WORK/bld/sqlite3ext.h" "$STAGE/"
printf '%s\n' $DEB_DEFS >"$STAGE/debian-defines.txt"   # for reference only
rm -rf "$OUT"
mv "$STAGE" "$OUT"
log "done"
echo "$OUT"
