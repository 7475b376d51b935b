#!/bin/sh
# qorfx-host video puts the audio in a form the output container holds: copied when it can,
# re-encoded to the container's usual codec (saying so in one line) when it cannot, left out with
# --no-audio, and left out with a line by a container that holds no audio (GIF). One row per case:
# input, output, options, the audio codec expected (none: no audio stream), the line expected
# (encoded, left out or none).
# Usage: video_audio_test.sh HOST PLUGIN WORK
set -eu
HOST=$1 PLUGIN=$2 WORK=$3
dir="$WORK/video_audio"
rm -rf "$dir" && mkdir -p "$dir"
sh "$(dirname "$0")/make_test_clip.sh" 1 "$dir/aac.mp4"
# A camera's clip: H.264 with PCM audio in a QuickTime file.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=160x120:rate=30:duration=1" \
    -f lavfi -i "sine=frequency=440:duration=1" -c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le \
    -shortest "$dir/pcm.mov"

fail() { echo "FAIL: $*" >&2; exit 1; }
audio_codec() {
    ffprobe -v error -select_streams a -show_entries stream=codec_name \
        -of default=noprint_wrappers=1:nokey=1 "$1"
}
check() { # input output "options" expected-codec line(encoded/left/none)
    rc=0
    # shellcheck disable=SC2086
    "$HOST" video "$PLUGIN" --in "$dir/$1" --out "$dir/$2" --fast --quiet $3 \
        >"$dir/$2.out" 2>"$dir/$2.err" || rc=$?
    [ "$rc" = 0 ] || fail "$1 -> $2 $3: exit $rc: $(cat "$dir/$2.err")"
    got=$(audio_codec "$dir/$2")
    [ "$got" = "$4" ] || fail "$1 -> $2 $3: audio '$got', expected '$4'"
    said=none
    grep -q "so the audio is re-encoded to" "$dir/$2.err" && said=encoded
    grep -q "holds no audio, so the clip's audio is left out" "$dir/$2.err" && said=left
    [ "$said" = "$5" ] || fail "$1 -> $2 $3: audio line $said, expected $5: $(cat "$dir/$2.err")"
}
check aac.mp4 aac_copied.mp4 "" aac none
check aac.mp4 aac_into.webm "" opus encoded
check pcm.mov pcm_into.mp4 "" aac encoded
check pcm.mov pcm_copied.mov "" pcm_s16le none
check aac.mp4 dropped.mp4 --no-audio "" none
check aac.mp4 dropped.gif "" "" left
echo "audio: copied where the container holds it, AAC or Opus where not, dropped on request or"
echo "by a GIF"
