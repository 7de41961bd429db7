#!/bin/sh
# wine-run.sh PROGRAM.exe [ARGS...] — run a Windows program under Wine.
# wine-run.sh --init                — only make sure wine and the prefix exist.
#
# Contract (used as CMAKE_CROSSCOMPILING_EMULATOR by the mingw toolchain):
#   * Exits with the program's own exit status, modulo 256 (Wine passes it
#     through; a program or DLL that cannot be found gives 53).
#   * Quiet: WINEDEBUG=-all unless the caller set WINEDEBUG.
#   * The prefix's wineserver stays 15 s after the last program ends (saves
#     about 2 s a program in a run of many).
#   * Private prefix ${TAVODB_WINEPREFIX:-$HOME/.cache/tavodb/wineprefix}
#     (WINEPREFIX wins if set), made silently on first use (~10 s). A lock
#     guards it when many tests start at once (ctest -j); it is built aside and
#     renamed, so a run killed mid-way leaves no half-made prefix.
#   * Once wine32 is installed, Debian's `wine` starts the 32-bit loader, and in
#     a prefix made before (no drive_c/windows/syswow64) every program, 64-bit
#     ones too, then exits 53 ("could not load kernel32.dll"). Such a prefix
#     is made anew, under the same lock. Without wine32 a prefix needs no
#     syswow64 (only 64-bit programs run there).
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

# prefix_ready: the prefix is whole and can run every program this Wine can.
prefix_ready() {
  [ -f "$WINEPREFIX/system.reg" ] || return 1
  [ ! -x /usr/lib/wine/wine ] || [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]
}

if ! prefix_ready; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if ! prefix_ready; then
      if [ -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-run.sh: remaking $WINEPREFIX (made before wine32, no syswow64)" >&2
        wineserver -k >/dev/null 2>&1 || true
      fi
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
# Keep the prefix's wineserver for a while after its last program, so that a
# run of many short programs does not start one for each; it then ends by
# itself (when one runs already, this does nothing). Wine's own background
# programs (services, winedevice) live as long as the server: started here
# with nothing of ours open, they do not hold the caller's output pipes (a
# ctest would wait for them).
if wineserver -p15 </dev/null >/dev/null 2>&1; then
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
