#!/bin/sh
# qorfx-host video with numbered pictures: a PNG sequence with an alpha ramp goes in as
# 'f_%05d.png' and comes out as 'g_%05d.png', one output frame per input frame, alpha unchanged,
# and nothing else left in the folder (no hidden partial frames).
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
echo "PNG sequence through $(basename "$PLUGIN"): 10 frames, alpha kept, nothing else left"
