#!/bin/sh
# qorfx-host video with numbered pictures: a PNG sequence with an alpha ramp goes in as
# 'f_%05d.png' and comes out as 'g_%05d.png', one output frame per input frame, alpha unchanged,
# and nothing else left in the folder (no hidden partial frames). A sequence numbered from 100
# goes in at the --fps rate; an output sequence replaces an older one of its pattern (frames
# beyond the new last one go) and leaves other files alone. Numberings with gaps, a single frame,
# a pattern that matches nothing, and output folders to make or that cannot be made.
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

# Numberings with gaps, one row each: the numbers present, the frames written, and the line said
# (a fixed text; empty: no line). Every frame found goes through in order (at "Mix" 0 the frames
# come out as they went in), and the output's folders are made, the whole path.
pool="$dir/pool"
mkdir -p "$pool"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=10:duration=2" "$pool/f_%05d.png"
frame_sums() { # the decoded pixels of each file named, one checksum a line
    for file in "$@"; do
        ffmpeg -nostdin -v error -i "$file" -f rawvideo -pix_fmt rgba - | cksum
    done
}
row() { # name numbers frames line
    name=$1 numbers=$2 written=$3 line=$4
    mkdir -p "$dir/$name"
    for n in $numbers; do cp "$pool/$(printf 'f_%05d.png' "$n")" "$dir/$name/"; done
    out="$dir/made/$name/deeper/g_%05d.png"
    "$HOST" video "$PLUGIN" --in "$dir/$name/f_%05d.png" --out "$out" --fast --quiet \
        --preroll 0 --mix 0 >"$dir/$name.out" 2>"$dir/$name.err" || fail "$name: $(cat "$dir/$name.err")"
    count=$(ls "$dir/made/$name/deeper" | wc -l)
    [ "$count" = "$written" ] || fail "$name: $count frames written, not $written"
    grep -qF "($(if [ "$written" = 1 ]; then echo "1 frame,"; else echo "$written frames,"; fi)" \
        "$dir/$name.out" || fail "$name: the count is not said as such: $(cat "$dir/$name.out")"
    if [ -n "$line" ]; then
        [ "$(grep -cF "$line" "$dir/$name.err")" = 1 ] ||
            fail "$name: no line '$line' in: $(cat "$dir/$name.err")"
    else
        [ ! -s "$dir/$name.err" ] || fail "$name: said $(cat "$dir/$name.err")"
    fi
    # shellcheck disable=SC2046 # the file names split into arguments
    [ "$(frame_sums $(for n in $numbers; do printf '%s/%s/f_%05d.png\n' "$dir" "$name" "$n"; done))" = \
        "$(frame_sums "$dir/made/$name/deeper"/g_*.png)" ] || fail "$name: frames not read in order"
}
row contiguous_from_3 "3 4 5 6 7 8 9" 7 ""
row one_gap "1 2 3 4 5 6 7 8 9 10 15 16 17 18 19 20" 16 \
    "has gaps in its numbering: no f_00011.png to f_00014.png (4 numbers missing); all 16 frames are read in order"
row two_gaps_from_5 "5 6 8 12 13" 5 \
    "no f_00007.png (the first of 2 gaps, 4 numbers missing in all); all 5 frames are read in order"
row one_frame "7" 1 ""

# The rate of a numbering with gaps is still --fps: 16 frames at 8 per second last 2 s.
"$HOST" video "$PLUGIN" --in "$dir/one_gap/f_%05d.png" --out "$dir/one_gap.mkv" --fps 8 --fast \
    --quiet --preroll 0 >/dev/null 2>&1
duration=$(ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 \
    "$dir/one_gap.mkv")
case "$duration" in 2.0*|1.9*) ;; *) fail "16 frames with gaps at --fps 8 last $duration s" ;; esac

# Nothing to read, or nowhere to write: one line with the reason, exit 1, nothing left behind (no
# folder made, no hidden frames or links).
touch "$dir/a_file"
refused() { # name expected-text in out
    before=$(ls -A "$dir" "${TMPDIR:-/tmp}" 2>/dev/null | grep -c 'qorfx' || true)
    if "$HOST" video "$PLUGIN" --in "$3" --out "$4" --fast --quiet --preroll 0 \
        >/dev/null 2>"$dir/$1.err"; then
        fail "$1: accepted"
    fi
    [ "$(wc -l <"$dir/$1.err")" = 1 ] && grep -qF "$2" "$dir/$1.err" ||
        fail "$1: not one line with '$2': $(cat "$dir/$1.err")"
    after=$(ls -A "$dir" "${TMPDIR:-/tmp}" 2>/dev/null | grep -c 'qorfx' || true)
    [ "$before" = "$after" ] || fail "$1: left a partial folder behind"
}
refused matches_nothing "input $dir/one_gap/x_%05d.png has no frames" "$dir/one_gap/x_%05d.png" \
    "$dir/not_made/g_%05d.png"
[ ! -e "$dir/not_made" ] || fail "matches_nothing: made the output folder"
refused file_in_the_way "cannot create the output folder $dir/a_file/sub: Not a directory" \
    "$dir/contiguous_from_3/f_%05d.png" "$dir/a_file/sub/g_%05d.png"
if [ "$(id -u)" != 0 ]; then # root may write anywhere
    mkdir -p "$dir/locked" && chmod a-w "$dir/locked"
    refused no_permission "cannot create the output folder $dir/locked/new: Permission denied" \
        "$dir/contiguous_from_3/f_%05d.png" "$dir/locked/new/deeper/g_%05d.png"
    [ -z "$(ls -A "$dir/locked")" ] || fail "no_permission: left $(ls -A "$dir/locked")"
    chmod u+w "$dir/locked"
fi
echo "PNG sequence through $(basename "$PLUGIN"): 10 frames, alpha kept, nothing else left;"
echo "any first number and --fps taken; an older sequence replaced; gaps read over with one line;"
echo "one frame; the output's folders made; nothing to read or nowhere to write refused"
