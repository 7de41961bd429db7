# Helpers shared by the scripts: sourced, not run.

# The project's root, and where the scripts build: folders of their own under
# build/scripts/ (linux, windows, bench, fuzz, demo ...), apart from the
# build/linux and build/windows of the README's commands, so that either can
# run before the other in the same clone.
TAVODB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TAVODB_BUILD_ROOT=${TAVODB_BUILD_ROOT:-$TAVODB_ROOT/build/scripts}

say() { printf '\n==> %s\n' "$*"; }

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PKG...: installs the Debian packages that are missing.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The packages of the Linux build and its tests (the sqlite3 shell: the
# outcomes that tavodb-sql's tests compare with; tmux: its terminal test;
# libedit-dev: the line editing of its shell; doxygen: the API reference and
# its test).
LINUX_PACKAGES=(build-essential cmake pkg-config libsqlite3-dev libgtest-dev googletest libbenchmark-dev
                sqlite3 tmux libedit-dev doxygen)
# The packages of the Windows build and its tests under Wine (64-bit, with
# mingw-w64 GCC and with clang and lld).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
                  dpkg-dev tcl clang lld)
# The 32-bit Windows build: its compilers, and Wine's 32-bit loader, which
# needs the i386 architecture.
WIN32_PACKAGES=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine32:i386)
# The MSVC-ABI build (when its kit is there): clang-cl 14, lld-link and the
# LLVM tools (llvm-lib, llvm-rc, llvm-dlltool, llvm-readobj), Wine's CRT and
# SDK headers.
MSVC_ABI_PACKAGES=(clang-14 lld-14 llvm-14 libwine-dev)

# msvc_abi_kit_dir: where the MSVC-ABI kit is looked for (TAVODB_MSVC_ABI_KIT,
# else ../shared/msvc-abi beside the project's root).
msvc_abi_kit_dir() { echo "${TAVODB_MSVC_ABI_KIT:-$(cd "$TAVODB_ROOT/.." && pwd)/shared/msvc-abi}"; }

# have_msvc_abi_kit: true when the MSVC-ABI kit is there.
have_msvc_abi_kit() { [ -f "$(msvc_abi_kit_dir)/stl/stl/inc/yvals_core.h" ]; }

# jobs: how many compilers to run at once (TAVODB_JOBS, else
# CMAKE_BUILD_PARALLEL_LEVEL, else one per processor).
jobs() { echo "${TAVODB_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}}"; }

# readme_block LINE: the commands of the first ```sh block of README.md after
# the line that begins with LINE.
readme_block() {
    awk -v start="$1" '
        index($0, start) == 1 { found = 1; next }
        found && /^```sh$/ { inside = 1; next }
        inside && /^```$/ { exit }
        inside { print }' "$TAVODB_ROOT/README.md"
}

# skip_win32: true when TAVODB_SKIP_WIN32=1 leaves the 32-bit Windows build out.
skip_win32() { [ "${TAVODB_SKIP_WIN32:-0}" = 1 ]; }

# ensure_windows_packages: the Windows packages, the MSVC-ABI ones when its kit
# is there, and unless skip_win32 the 32-bit ones (adding the i386
# architecture to dpkg first when it is missing).
ensure_windows_packages() {
    local packages=("${WINDOWS_PACKAGES[@]}")
    if have_msvc_abi_kit; then
        packages+=("${MSVC_ABI_PACKAGES[@]}")
    fi
    if skip_win32; then
        ensure_packages "${packages[@]}"
        return
    fi
    if [ "$(dpkg --print-architecture)" != i386 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        say "adding the i386 architecture (for wine32; TAVODB_SKIP_WIN32=1 avoids it)"
        as_root dpkg --add-architecture i386
    fi
    ensure_packages "${packages[@]}" "${WIN32_PACKAGES[@]}"
}

# windows_skip_reason TARGET: why test-windows.sh leaves TARGET out on this
# machine; nothing when it runs.
windows_skip_reason() {
    case $1 in
        i686)
            if skip_win32; then echo "TAVODB_SKIP_WIN32=1"; fi ;;
        msvc-abi-*)
            if ! have_msvc_abi_kit; then
                echo "no MSVC-ABI kit in $(msvc_abi_kit_dir) (set TAVODB_MSVC_ABI_KIT)"
            elif [ "$1" = msvc-abi-i686 ] && skip_win32; then
                echo "TAVODB_SKIP_WIN32=1"
            fi ;;
    esac
}

# The project's own builds treat warnings as errors (off by default, for
# consumers and packagers); every script's cmake call passes this.
WERROR=-DTAVODB_WARNINGS_AS_ERRORS=ON

# configure_and_build DIR [CMAKE ARGS...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$TAVODB_ROOT" -B "$dir" "$WERROR" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(jobs)"
}

# WINE_LAUNCH_FAILURE: the line Wine's start.exe prints when Wine itself could
# not start a program (the program never ran). Our programs never print it.
WINE_LAUNCH_FAILURE='Application could not be started, or no application associated with the specified file.'

# wine_could_not_start LOG NAME: true when test NAME's output in ctest's
# LastTest.log LOG holds Wine's launch failure.
wine_could_not_start() {
    awk -v name="$2" -v line="$WINE_LAUNCH_FAILURE" '
        /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, "Testing: ") + 9) == name) }
        inside && $0 == line { found = 1 }
        END { exit !found }' "$1"
}

# ctest_under_wine DIR: runs the tests of the Windows build folder DIR.
# Rarely (once in CI so far, among thousands of starts) Wine fails to start a
# program at all: start.exe prints WINE_LAUNCH_FAILURE and the test fails
# without having run. When every failed test failed that way, those tests run
# once more and that second run decides; any other failure fails at once.
ctest_under_wine() {
    local dir=$1 status=0 names=() name
    ctest --test-dir "$dir" --output-on-failure || status=$?
    [ "$status" -eq 0 ] && return 0
    local temporary=$dir/Testing/Temporary
    [ -f "$temporary/LastTestsFailed.log" ] || return "$status"
    while IFS=: read -r _ name; do names+=("$name"); done <"$temporary/LastTestsFailed.log"
    [ ${#names[@]} -gt 0 ] || return "$status"
    for name in "${names[@]}"; do
        wine_could_not_start "$temporary/LastTest.log" "$name" || return "$status"
    done
    say "Wine could not start ${names[*]} (the programs never ran): those tests once more"
    ctest --test-dir "$dir" --output-on-failure -R "^($(IFS='|'; echo "${names[*]}"))\$"
}
