#!/bin/sh
# qorfx-host video end to end: a 2 s, 30 fps test clip with a sine audio track, made here with
# ffmpeg, goes through the plug-in in real time; the result must have as many frames, the same
# frame rate and the same audio stream (copied: same codec, rate, channels and packets), and its
# pictures must not be the input's.
# Usage: video_clip_test.sh HOST PLUGIN WORK NAME [qorfx-host options...]
set -eu
HOST=$1 PLUGIN=$2 WORK=$3 NAME=$4
shift 4
dir="$WORK/$NAME"
rm -rf "$dir" && mkdir -p "$dir"
clip="$dir/clip.mp4"
sh "$(dirname "$0")/make_test_clip.sh" 2 "$clip"

"$HOST" video "$PLUGIN" --in "$clip" --out "$dir/out.mp4" --quiet "$@"

fail() { echo "FAIL: $*" >&2; exit 1; }
# One stream's fields, in a fixed order, frames counted by decoding.
fields() {
    ffprobe -v error -count_packets -select_streams "$2" \
        -show_entries stream=codec_type,codec_name,r_frame_rate,width,height,sample_rate,channels,nb_read_packets \
        -of default=noprint_wrappers=1 "$1"
}
frames() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of default=noprint_wrappers=1:nokey=1 "$1"
}
[ "$(frames "$clip")" = 60 ] || fail "the test clip has $(frames "$clip") frames, not 60"
[ "$(frames "$dir/out.mp4")" = 60 ] || fail "the output has $(frames "$dir/out.mp4") frames, not 60"
in_rate=$(fields "$clip" v:0 | grep '^r_frame_rate=')
out_rate=$(fields "$dir/out.mp4" v:0 | grep '^r_frame_rate=')
[ "$in_rate" = "$out_rate" ] || fail "frame rate $out_rate, the clip's is $in_rate"
in_audio=$(fields "$clip" a)
out_audio=$(fields "$dir/out.mp4" a)
[ -n "$in_audio" ] || fail "the test clip has no audio"
[ "$in_audio" = "$out_audio" ] || fail "audio not copied: '$out_audio' instead of '$in_audio'"
# Frame 30 of both, as raw pictures: the effect must have changed it.
picture() {
    ffmpeg -nostdin -v error -i "$1" -vf "select=eq(n\,30)" -frames:v 1 -f rawvideo \
        -pix_fmt rgb24 - | cksum
}
[ "$(picture "$clip")" != "$(picture "$dir/out.mp4")" ] || fail "frame 30 is the input's"
left=$(ls -A "$dir" | grep -v -e '^clip.mp4$' -e '^out.mp4$' || true)
[ -z "$left" ] || fail "left behind: $left"
echo "video through $(basename "$PLUGIN"): 60 frames, $out_rate, audio copied"
