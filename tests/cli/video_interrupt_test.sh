#!/bin/bash
# A video run stopped mid-way leaves no output: SIGTERM to qorfx-host alone, and SIGINT to its
# whole process group as Ctrl-C on a terminal sends it (ffmpeg included), into a clip and into a
# PNG sequence (none of its frames may stay). Each must exit 1 and say why.
# Usage: video_interrupt_test.sh HOST PLUGIN WORK
set -eu
HOST=$1 PLUGIN=$2 WORK=$3
dir="$WORK/video_interrupt"
rm -rf "$dir" && mkdir -p "$dir/out"
clip="$dir/clip.mp4"
# 8 s in real time: long enough to be stopped in the middle.
sh "$(dirname "$0")/make_test_clip.sh" 8 "$clip"

fail() { echo "FAIL: $*" >&2; exit 1; }
stop_midway() { # signal, whole group (yes/no), expected message, output file name
    # A session of its own: qorfx-host leads a process group, as a shell's foreground job does.
    err="$dir/$1_$(echo "$4" | tr -c 'a-z0-9\n' _).err"
    setsid "$HOST" video "$PLUGIN" --in "$clip" --out "$dir/out/$4" 2>"$err" &
    pid=$!
    # Mid-way: once the first progress line is out (it comes after 2 s; a loaded machine may
    # take longer to start), well before the 8 s clip ends.
    waited=0
    while ! grep -q "^frame [0-9]* of 240" "$err" 2>/dev/null && [ "$waited" -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if [ "$2" = yes ]; then kill "-$1" -- "-$pid"; else kill "-$1" "$pid"; fi
    rc=0
    wait "$pid" || rc=$?
    [ "$rc" = 1 ] || fail "$1 into $4: exit $rc, expected 1; $(cat "$err")"
    grep -qF "qorfx-host: $3; the partial output was removed" "$err" ||
        fail "$1 into $4: no reason given: $(cat "$err")"
    grep -q "^frame [0-9]* of 240" "$err" || fail "$1 into $4: stopped before the first frames"
    left=$(ls -A "$dir/out")
    [ -z "$left" ] || fail "$1 into $4: left behind: $left"
}
stop_midway TERM no "terminated" clip.mp4
stop_midway INT yes "interrupted (Ctrl-C)" clip.mp4
stop_midway INT yes "interrupted (Ctrl-C)" 'f_%05d.png'
echo "video stopped by SIGTERM and by Ctrl-C: no output left"
