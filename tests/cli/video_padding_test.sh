#!/bin/sh
# qorfx-host video pads a size the codec does not take up to one it does, at the right and
# bottom, saying so in one line: transparent where the codec keeps alpha, black where it does
# not. One row per case: output, size asked for, size written, the padding's last pixel ("black":
# red, green and blue at most 8; "clear": alpha at most 8; the margin is lossy coding's, the white
# picture beside the padding is 255).
# Usage: video_padding_test.sh HOST PLUGIN WORK
set -eu
HOST=$1 PLUGIN=$2 WORK=$3
dir="$WORK/video_padding"
rm -rf "$dir" && mkdir -p "$dir"
# White and opaque, so the padding stands out from the picture.
ffmpeg -nostdin -v error -f lavfi -i "color=white:size=160x120:rate=10:duration=0.3" \
    -c:v libx264 -pix_fmt yuv420p "$dir/white.mp4"

fail() { echo "FAIL: $*" >&2; exit 1; }
check() { # output asked written pixel
    rc=0
    "$HOST" video "$PLUGIN" --in "$dir/white.mp4" --out "$dir/$1" --size "$2" --param Mix=0 \
        --fast --quiet --preroll 0 >/dev/null 2>"$dir/$1.err" || rc=$?
    [ "$rc" = 0 ] || fail "$1 at $2: exit $rc: $(cat "$dir/$1.err")"
    grep -q "frames are padded to $3 at the right and bottom" "$dir/$1.err" ||
        fail "$1 at $2: no line about the padding: $(cat "$dir/$1.err")"
    written=$(ffprobe -v error -select_streams v -show_entries stream=width,height \
        -of csv=s=x:p=0 "$dir/$1")
    [ "$written" = "$3" ] || fail "$1 at $2: written at $written, expected $3"
    w=${3%x*} h=${3#*x}
    decoder="" # ffmpeg's own VP9 decoder drops the alpha; libvpx's keeps it
    case "$1" in *.webm) decoder="-c:v libvpx-vp9" ;; esac
    # shellcheck disable=SC2086
    pixel=$(ffmpeg -nostdin -v error $decoder -i "$dir/$1" -frames:v 1 \
        -vf "format=rgba,crop=1:1:$((w - 1)):$((h - 1))" -f rawvideo -pix_fmt rgba - | od -An -tu1 |
        tr -s ' ' | sed 's/^ //')
    set -- "$1" "$2" "$3" "$4" $pixel
    case "$4" in
    black) [ "$5" -le 8 ] && [ "$6" -le 8 ] && [ "$7" -le 8 ] ;;
    clear) [ "$8" -le 8 ] ;;
    esac || fail "$1 at $2: the padding is $pixel, expected $4"
}
check odd.mp4 161x121 162x122 black
check odd.webm 161x120 162x120 clear
check hap.mov 162x118 164x120 clear
echo "sizes a codec does not take: padded with black (H.264) or transparency (VP9, HAP Alpha)"
