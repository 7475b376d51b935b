#!/bin/sh
# qorfx-host bench on its inputs: the test card, a picture at its own size or at --size, a clip
# decoded before the timing and looped, and numbered pictures. One row each: the arguments, the
# input line and the size line bench prints.
# Usage: bench_input_test.sh HOST PLUGIN PICTURE WORK
set -eu
HOST=$1 PLUGIN=$2 PICTURE=$3 WORK=$4
dir="$WORK/bench_input"
rm -rf "$dir" && mkdir -p "$dir/frames"
fail() { echo "FAIL: $*" >&2; exit 1; }
sh "$(dirname "$0")/make_test_clip.sh" 1 "$dir/clip.mp4"
ffmpeg -nostdin -v error -i "$dir/clip.mp4" -frames:v 4 -start_number 3 "$dir/frames/f_%03d.png"
picture_size=$(ffprobe -v error -show_entries stream=width,height -of csv=s=x:p=0 "$PICTURE")

row() { # arguments input-line size-line
    # shellcheck disable=SC2086 # the arguments split
    "$HOST" bench "$PLUGIN" $1 --frames 2 --groups 1 --preroll 0.1 >"$dir/out.txt" 2>&1 ||
        fail "$1: $(cat "$dir/out.txt")"
    grep -qxF "input            $2" "$dir/out.txt" || fail "$1: not '$2' in: $(cat "$dir/out.txt")"
    grep -qF "size             $3, 1 group of 2 frames per mode" "$dir/out.txt" ||
        fail "$1: not size $3 in: $(cat "$dir/out.txt")"
}
row "--size 64x36" "the test card" 64x36
row "--in $PICTURE" "$PICTURE, a picture" "$picture_size"
row "--in $PICTURE --size 96x54" "$PICTURE, a picture" 96x54
row "--in $dir/clip.mp4 --size 80x60" "$dir/clip.mp4, a clip: 30 frames at 30 fps, looped" 80x60
row "--in $dir/frames/f_%03d.png" "$dir/frames/f_%03d.png, a clip: 4 frames at 25 fps, looped" \
    160x120
echo "bench: test card, picture, clip and numbered pictures each timed as the input"
