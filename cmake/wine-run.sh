#!/bin/sh
# wine-run.sh PROGRAM.exe [ARGS...] — run a Windows program under Wine.
# wine-run.sh --init                — only make sure wine and the prefix exist.
#
# Contract (used as CMAKE_CROSSCOMPILING_EMULATOR by the mingw toolchain):
#   * Exits with the program's own exit status, modulo 256 (Wine passes it
#     through; a program or DLL that cannot be found gives 53).
#   * Quiet: WINEDEBUG=-all unless the caller set WINEDEBUG.
#   * Private prefix ${TAVODB_WINEPREFIX:-$HOME/.cache/tavodb/wineprefix}
#     (WINEPREFIX wins if set), made silently on first use (~10 s). A lock
#     guards it when many tests start at once (ctest -j); it is built aside and
#     renamed, so a run killed mid-way leaves no half-made prefix.
#   * Installs wine from apt when it is missing (root, or through sudo).
set -eu
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${TAVODB_WINEPREFIX:-${HOME:-/tmp}/.cache/tavodb/wineprefix}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"   # no Mono/Gecko prompts

if ! command -v wine >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  { $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends wine wine64; } >&2
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      rm -rf "$WINEPREFIX" "$WINEPREFIX".new.*
      tmp="$WINEPREFIX.new.$$"
      WINEPREFIX="$tmp" WINEARCH=win64 wineboot -i >/dev/null 2>&1 || true
      WINEPREFIX="$tmp" wineserver -w >/dev/null 2>&1 || true
      [ -f "$tmp/system.reg" ] && mv "$tmp" "$WINEPREFIX"
      rm -rf "$tmp"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

[ "${1:-}" = "--init" ] && exit 0
exec wine "$@"
