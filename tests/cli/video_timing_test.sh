#!/bin/sh
# qorfx-host video says what it does with frame timing: a clip whose timing varies is resampled to
# its average rate, with one line giving the number of frames written, and the progress counts
# towards that number; a clip of constant rate keeps its count without a word. --fps resamples
# either to the rate it gives, saying so in the same way, in every container video reads. One row
# per clip: name, the frames ffmpeg's select filter keeps from a 30 fps source (empty: all of
# them), --fps (empty: none), the container (empty: .mp4).
# Usage: video_timing_test.sh HOST PLUGIN WORK
set -eu
HOST=$1 PLUGIN=$2 WORK=$3
dir="$WORK/video_timing"
rm -rf "$dir" && mkdir -p "$dir"

fail() { echo "FAIL: $*" >&2; exit 1; }
frames() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of default=noprint_wrappers=1:nokey=1 "$1"
}
check() { # name select-expression [fps [container]]
    fps=${3:-}
    container=${4:-mp4}
    filter=null
    [ -z "$2" ] || filter="select='$2'"
    case $container in
    webm) codec="-c:v libvpx-vp9 -deadline realtime" ;;
    avi) codec="-c:v mpeg4" ;;
    *) codec="-c:v libx264 -pix_fmt yuv420p" ;;
    esac
    # shellcheck disable=SC2086 # the codec's options split into arguments
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=160x120:rate=30:duration=2" \
        -vf "$filter" -vsync vfr $codec "$dir/$1.$container"
    "$HOST" video "$PLUGIN" --in "$dir/$1.$container" --out "$dir/$1_out.mp4" --fast --preroll 0 \
        ${fps:+--fps "$fps"} 2>"$dir/$1.err" || fail "$1: $(cat "$dir/$1.err")"
    written=$(frames "$dir/$1_out.mp4")
    said=$(sed -n 's/.*; it is resampled to [a-z -]* rate, .* fps, keeping its length: \([0-9]*\) frames$/\1/p' "$dir/$1.err")
    if [ -n "$fps" ]; then
        [ -n "$said" ] || fail "$1: no line about the resampling: $(cat "$dir/$1.err")"
        [ "$said" = "$written" ] || fail "$1: said $said frames, wrote $written"
        rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate \
            -of default=noprint_wrappers=1:nokey=1 "$dir/$1_out.mp4")
        [ "$rate" = "$fps/1" ] || fail "$1: written at $rate fps, not $fps"
    elif [ -z "$2" ]; then
        [ -z "$said" ] || fail "$1: a constant rate is reported as varying"
        [ "$written" = "$(frames "$dir/$1.$container")" ] || fail "$1: $written frames, not the clip's"
    else
        [ -n "$said" ] || fail "$1: no line about the varying rate: $(cat "$dir/$1.err")"
        [ "$said" = "$written" ] || fail "$1: said $said frames, wrote $written"
    fi
    totals=$(sed -n 's/^frame [0-9]* of \([0-9]*\),.*/\1/p' "$dir/$1.err" | sort -u)
    [ "$totals" = "$written" ] || fail "$1: progress counted towards '$totals', wrote $written"
}
check constant ""
check thinned_after_one_second 'lt(n\,30)+not(mod(n\,3))'
check thinned_after_half_a_second 'lt(n\,15)+not(mod(n\,4))'
check thinned_at_24 'lt(n\,30)+not(mod(n\,3))' 24
check constant_at_12 "" 12
for container in mov mkv webm avi; do
    check "constant_$container" "" "" "$container"
    check "thinned_$container" 'lt(n\,30)+not(mod(n\,3))' "" "$container"
done
echo "frame timing: constant kept, varying resampled with the written count said and counted,"
echo "--fps resampling either; in .mp4, .mov, .mkv, .webm and .avi"
