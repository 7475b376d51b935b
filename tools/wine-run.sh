#!/bin/sh
# Runs Windows programs under Wine on a machine without a display: Xvfb for the X server that
# any WGL context needs (on a window that is never shown), one wine prefix in the build folder.
#
#   tools/wine-run.sh [--prefix DIR] program.exe [args...]
#       Runs one program. Inside a session (below) it only calls wine; on its own it starts and
#       ends Xvfb and the wine server around the program. This is the CTest emulator of the
#       windows preset.
#   tools/wine-run.sh [--prefix DIR] --session command [args...]
#       Runs a command (ctest, a script) with one Xvfb display and one persistent wine server
#       for every Wine program it starts, which saves the server start-up for each of them.
#
# The wine prefix is DIR, else $WINEPREFIX, else <build>/wineprefix, where <build> is the
# nearest folder above the program (or the working directory) that holds CMakeCache.txt, else
# build/windows of this checkout.
# The program's exit code is passed through.
set -eu

prefix=${WINEPREFIX:-}
if [ "${1:-}" = "--prefix" ]; then
    prefix=$2
    shift 2
fi
session=0
if [ "${1:-}" = "--session" ]; then
    session=1
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: wine-run.sh [--prefix DIR] [--session] program [args...]" >&2
    exit 2
fi

build_folder_above() {
    dir=$(cd "$1" 2>/dev/null && pwd) || return 1
    while [ "$dir" != "/" ]; do
        if [ -f "$dir/CMakeCache.txt" ]; then
            echo "$dir"
            return 0
        fi
        dir=$(dirname "$dir")
    done
    return 1
}

if [ -z "$prefix" ]; then
    start=$PWD
    [ $session -eq 0 ] && start=$(dirname "$1")
    # Last, the windows preset's build folder of this checkout (for a session run from its root).
    build=$(build_folder_above "$start" || build_folder_above "$PWD" ||
        build_folder_above "$(dirname "$0")/../build/windows" || true)
    if [ -z "$build" ]; then
        echo "wine-run.sh: no build folder found; pass --prefix DIR" >&2
        exit 2
    fi
    prefix="$build/wineprefix"
fi
mkdir -p "$prefix"
WINEPREFIX=$(cd "$prefix" && pwd)
# No debug chatter, and no offer to install Mono or Gecko while the prefix is created.
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine turns Windows file names into Unix ones in the locale's character set: with UTF-8 every
# name survives, whatever locale (or none) the caller has.
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LC_ALL

if [ "${QORFX_WINE_SESSION:-}" = "$WINEPREFIX" ]; then
    # An outer session already runs Xvfb and the wine server for this prefix.
    if [ $session -eq 1 ]; then
        exec "$@"
    fi
    exec wine "$@"
fi

# Inside xvfb-run: keep the wine server up for the whole run (-p), so that later wine calls
# neither start a new one nor leave one holding a pipe open, and end it (-k) before Xvfb goes,
# or it reports a broken X connection. A new prefix is created here, once (about 8 s).
# One wine server serves a prefix: runs of their own (ctest -j without a session) take turns,
# or one run's `wineserver -k` would end the other's program.
QORFX_WINE_SESSION=$WINEPREFIX
QORFX_WINE_RUN_SESSION=$session
export QORFX_WINE_SESSION QORFX_WINE_RUN_SESSION
exec flock "$WINEPREFIX/.wine-run.lock" xvfb-run -a -s "-screen 0 640x480x24" sh -c '
    wineserver -p
    wineboot -i
    if [ "$QORFX_WINE_RUN_SESSION" = 1 ]; then
        "$@"
    else
        wine "$@"
    fi
    rc=$?
    wineserver -k
    exit $rc
' wine-run "$@"
