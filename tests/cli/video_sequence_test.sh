#!/bin/sh
# qorfx-host video with numbered pictures: a PNG sequence with an alpha ramp goes in as
# 'f_%05d.png' and comes out as 'g_%05d.png', one output frame per input frame, alpha unchanged,
# and nothing else left in the folder (no hidden partial frames). A sequence numbered from 100
# goes in at the --fps rate; an output sequence replaces an older one of its pattern (frames
# beyond the new last one go) and leaves other files alone.
# Usage: video_sequence_test.sh HOST PLUGIN WORK
set -eu
HOST=$1 PLUGIN=$2 WORK=$3
dir="$WORK/video_sequence"
rm -rf "$dir" && mkdir -p "$dir/in" "$dir/out"
ffmpeg -nostdin -v error -f lavfi \
    -i "testsrc2=size=64x48:rate=10:duration=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'" \
    "$dir/in/f_%05d.png"

"$HOST" video "$PLUGIN" --in "$dir/in/f_%05d.png" --out "$dir/out/g_%05d.png" --fast --quiet

fail() { echo "FAIL: $*" >&2; exit 1; }
count_in=$(ls "$dir/in" | wc -l)
[ "$count_in" = 10 ] || fail "the test sequence has $count_in frames, not 10"
left=$(ls -A "$dir/out" | grep -v '^g_000[01][0-9].png$' || true)
[ -z "$left" ] || fail "left behind: $left"
count_out=$(ls "$dir/out" | wc -l)
[ "$count_out" = 10 ] || fail "$count_out frames written, not 10"
alpha() {
    ffmpeg -nostdin -v error -i "$1" -vf alphaextract -f rawvideo -pix_fmt gray - | cksum
}
[ "$(alpha "$dir/in/f_%05d.png")" = "$(alpha "$dir/out/g_%05d.png")" ] ||
    fail "the alpha of the frames changed"

# Numbered from 100, at 5 per second: a clip of 2 seconds.
mkdir -p "$dir/from100" "$dir/again"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=10:duration=1" -start_number 100 \
    "$dir/from100/f_%05d.png"
"$HOST" video "$PLUGIN" --in "$dir/from100/f_%05d.png" --out "$dir/from100.mkv" --fps 5 --fast \
    --quiet --preroll 0 >/dev/null
duration=$(ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 \
    "$dir/from100.mkv")
case "$duration" in 2.0*|1.9*) ;; *) fail "10 frames from f_00100.png at --fps 5 last $duration s" ;; esac

# An older, longer run of the same pattern, and files that are not its frames.
for name in g_00003.png g_00299.png g_0001.png g_00012.jpg notes.txt; do
    echo old >"$dir/again/$name"
done
"$HOST" video "$PLUGIN" --in "$dir/in/f_%05d.png" --out "$dir/again/g_%05d.png" --fast --quiet \
    --preroll 0
left=$(ls "$dir/again" | grep -v '^g_000[01][0-9].png$' | tr '\n' ' ')
[ "$left" = "g_0001.png g_00012.jpg notes.txt " ] || fail "beside the new frames: $left"
[ "$(ls "$dir/again" | grep -c '^g_000[01][0-9].png$')" = 10 ] || fail "not 10 new frames"
echo "PNG sequence through $(basename "$PLUGIN"): 10 frames, alpha kept, nothing else left;"
echo "any first number and --fps taken; an older sequence replaced"
