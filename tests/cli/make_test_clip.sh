#!/bin/sh
# Makes a test clip with ffmpeg's own sources: testsrc2 pictures at 160x120 and 30 fps with a
# 440 Hz sine as AAC audio, H.264 in MP4.
# Usage: make_test_clip.sh SECONDS OUT.mp4
set -eu
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=160x120:rate=30:duration=$1" \
    -f lavfi -i "sine=frequency=440:duration=$1" -c:v libx264 -pix_fmt yuv420p -c:a aac \
    -shortest "$2"
