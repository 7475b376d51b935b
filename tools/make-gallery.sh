#!/bin/sh
# Makes the README's pictures from the built plug-ins with the headless host, qorfx-host:
#   photo.jpg            the photo, passed through untouched ("Mix" 0)
#   posterize.jpg        the photo through Qor FX Posterize with every parameter at its default
#   palettes-levels.jpg  contact sheet: the six palettes ("Inks") across, 2 to 5 "Levels" down
#   subject-overlay.jpg  the subject probe's "Overlay" of the same photo: the person mask, box,
#                        head and face the subject analysis hands an effect (made only when the
#                        probe, a test-tooling target, is built)
#   cutout-checker.jpg   Qor FX Cutout with a transparent background, over a grey checkerboard
#   cutout-blur.jpg      Qor FX Cutout over its "Blur" background
#   cutout-sway.webp     Qor FX Cutout on a clip of the astronaut swaying over a brick wall, over
#                        a grey checkerboard: two seconds, looped (animated WebP)
#   stage.jpg            a stage: the astronaut small in a 1280 x 720 frame (28 % of its height),
#                        cut out by her reference mask and standing on the rocket photo
#   cutout-stage.jpg     that stage through Qor FX Cutout, transparent, over a grey checkerboard
#   cutout-stage-walk.webp  the astronaut at 25 % of the height walking across that stage at 4 px
#                        a frame through Qor FX Cutout, over a grey checkerboard: three seconds,
#                        looped (animated WebP)
# The photos are scikit-image's public-domain astronaut, brick wall and rocket (Debian package
# python3-skimage); the clip and the stage are made from them with ffmpeg.
#
#   tools/make-gallery.sh [--build DIR] [--out DIR]
#       DIR of --build holds QORFX_Posterize.so, QORFX_Cutout.so and host/qorfx-host (default
#       build/linux);
#       pictures go to --out (default <build>/gallery). The README's copies: --out docs
set -eu

cd "$(dirname "$0")/.."
build=build/linux
out=
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    *) echo "usage: tools/make-gallery.sh [--build DIR] [--out DIR]" >&2; exit 2 ;;
    esac
done
out=${out:-$build/gallery}

photo=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
brick=/usr/lib/python3/dist-packages/skimage/data/brick.png
rocket=/usr/lib/python3/dist-packages/skimage/data/rocket.jpg
astronaut_mask=tests/fixtures/nn/astro_sq_maskA.u8
host=$build/host/qorfx-host
posterize=$build/QORFX_Posterize.so
probe=$build/QORFX_SubjectProbe.so
cutout=$build/QORFX_Cutout.so
for file in "$photo" "$host" "$posterize" "$cutout"; do
    if [ ! -f "$file" ]; then
        echo "make-gallery: $file is missing; tools/install-deps.sh installs the photo," \
            "cmake --build $build --target QORFX_Posterize QORFX_Cutout qorfx-host builds the" \
            "rest" >&2
        exit 1
    fi
done
mkdir -p "$out"

# Renders one picture; what the host prints goes to a log beside the pictures, and the script
# says what the picture shows. Arguments: file name, what it shows, the host's arguments.
picture() {
    name=$1 shows=$2
    shift 2
    "$host" "$@" >>"$out/make-gallery.log"
    printf '  %-21s %s\n' "$name" "$shows"
}
: >"$out/make-gallery.log"
echo "make-gallery: pictures from $photo through the plug-ins built in $build"
echo "  (QORFX_Posterize.so, QORFX_Cutout.so and host/qorfx-host):"

# One frame at effect time 0 (no pre-roll: Posterize waits for nothing, and its grain would move
# on), so the grain, and with it every picture, is the same each run.
picture photo.jpg "the photo as it is (\"Mix\" 0)" \
    render "$posterize" --in "$photo" --out "$out/photo.jpg" --mix 0 --quality 85 --preroll 0
picture posterize.jpg "Qor FX Posterize at its defaults" \
    render "$posterize" --in "$photo" --out "$out/posterize.jpg" --quality 85 --preroll 0
# The sheet's fine stripes and grain cost JPEG many bytes: smaller tiles, lower quality.
picture palettes-levels.jpg "Posterize: the six palettes across, 2 to 5 levels down" \
    sheet "$posterize" --in "$photo" --out "$out/palettes-levels.jpg" --tile 160x160 \
    --vary Inks --vary Levels=0,0.34,0.67,1 --quality 75 --preroll 0

# The probe is test tooling, built by the test targets only: its picture comes when it is there.
if [ -f "$probe" ]; then
    # The analysis runs on a worker thread and its shapes ease in over a few frames: hand over
    # three seconds of frames at 30 per second, as a host would, and keep the last.
    picture subject-overlay.jpg "the subject probe's person mask, box, head and face" \
        render "$probe" --in "$photo" --out "$out/subject-overlay.jpg" --param Show=Overlay \
        --frames 90 --fps 30 --quality 85
fi

# The cutout's analysis runs on a worker thread too: three seconds at 30 frames per second.
picture cutout-checker.jpg "Qor FX Cutout, transparent, over a grey checkerboard" \
    render "$cutout" --in "$photo" --out "$out/cutout-checker.jpg" --flatten checker \
    --frames 90 --fps 30 --quality 85
picture cutout-blur.jpg "Qor FX Cutout over its \"Blur\" background" \
    render "$cutout" --in "$photo" --out "$out/cutout-blur.jpg" --param Background=Blur \
    --param Blur=1 --frames 90 --fps 30 --quality 85

# The moving cutout: the astronaut (320 x 320) swaying 60 px either side once a second over a
# brick wall at 640 x 360, four seconds at 30 frames a second, through the cutout in real time.
# The first two seconds, while the analysis starts, are left out of the animation.
if command -v ffmpeg >/dev/null && [ -f "$brick" ]; then
    clip=$(mktemp -d)
    trap 'rm -rf "$clip"' EXIT
    ffmpeg -loglevel error -y -loop 1 -framerate 30 -i "$brick" -loop 1 -framerate 30 -i "$photo" \
        -filter_complex "[0]scale=640:640,crop=640:360[wall];[1]scale=320:320[person];[wall][person]overlay=x='160+60*sin(2*PI*t)':y=40:eval=frame,format=yuv444p" \
        -t 4 -c:v ffv1 "$clip/sway.mkv"
    "$host" video "$cutout" --in "$clip/sway.mkv" --out "$clip/f_%05d.png" --flatten checker \
        --quiet >>"$out/make-gallery.log"
    first=$(ls "$clip" | grep -m 1 '^f_' | sed 's/^f_0*\([0-9]\)/\1/; s/\.png$//')
    ffmpeg -loglevel error -y -framerate 30 -start_number $((first + 60)) -i "$clip/f_%05d.png" \
        -frames:v 60 -vf scale=480:270 -c:v libwebp_anim -loop 0 -quality 70 \
        "$out/cutout-sway.webp"
    printf '  %-21s %s\n' cutout-sway.webp "Qor FX Cutout on the astronaut swaying over a brick wall"
else
    echo "make-gallery: ffmpeg or $brick is missing; no cutout-sway.webp" >&2
fi

# The stage: the astronaut, cut out by her reference mask (the network's own answer on the photo,
# 256 x 256), 207 px square so that the 249 mask rows she fills are 28 % of 720 lines, standing
# on the bottom edge of the rocket photo right of the middle. Made losslessly, then shown as it
# goes in and as the cutout gives it after three seconds at 30 frames per second.
if command -v ffmpeg >/dev/null && [ -f "$rocket" ]; then
    stage=$(mktemp -d)
    ffmpeg -loglevel error -y -i "$rocket" -i "$photo" \
        -f rawvideo -pix_fmt gray -s 256x256 -i "$astronaut_mask" \
        -filter_complex "[0]scale=1280:-2,crop=1280:720[scene];[1]scale=256:256[person];[person][2]alphamerge,scale=207:207[cut];[scene][cut]overlay=x=690:y=H-h" \
        -frames:v 1 "$stage/stage.png"
    picture stage.jpg "the stage: the astronaut small on the rocket photo" \
        render "$posterize" --in "$stage/stage.png" --out "$out/stage.jpg" --mix 0 --quality 85 \
        --preroll 0
    picture cutout-stage.jpg "Qor FX Cutout on the stage, over a grey checkerboard" \
        render "$cutout" --in "$stage/stage.png" --out "$out/cutout-stage.jpg" --flatten checker \
        --frames 90 --fps 30 --quality 85

    # The moving stage: the astronaut, cut out the same way at 185 px square so that she is 25 %
    # of the height, standing 2 s at x = 160, then walking right at 4 px a frame for 3 s, at 30
    # frames a second; through the cutout over a grey checkerboard. The walk is the animation.
    ffmpeg -loglevel error -y -i "$rocket" -i "$photo" \
        -f rawvideo -pix_fmt gray -s 256x256 -i "$astronaut_mask" \
        -filter_complex "[0]scale=1280:-2,crop=1280:720,loop=-1:1,setpts=N/30/TB[scene];[1]scale=256:256[person];[person][2]alphamerge,scale=185:185,loop=-1:1,setpts=N/30/TB[cut];[scene][cut]overlay=x='160+4*max(0\,n-60)':y=H-h:eval=frame,format=yuv444p" \
        -frames:v 150 -r 30 -c:v ffv1 "$stage/walk.mkv"
    "$host" video "$cutout" --in "$stage/walk.mkv" --out "$stage/f_%05d.png" --flatten checker \
        --quiet >>"$out/make-gallery.log"
    first=$(ls "$stage" | grep -m 1 '^f_' | sed 's/^f_0*\([0-9]\)/\1/; s/\.png$//')
    ffmpeg -loglevel error -y -framerate 30 -start_number $((first + 60)) -i "$stage/f_%05d.png" \
        -frames:v 90 -vf scale=640:360 -c:v libwebp_anim -loop 0 -quality 60 \
        "$out/cutout-stage-walk.webp"
    printf '  %-21s %s\n' cutout-stage-walk.webp \
        "Qor FX Cutout on the astronaut small, walking across the stage"
    rm -rf "$stage"
else
    echo "make-gallery: ffmpeg or $rocket is missing; no stage.jpg, cutout-stage.jpg," \
        "cutout-stage-walk.webp" >&2
fi

dir=$(cd "$out" && pwd)
echo "make-gallery: the pictures are in $dir (what the host printed: make-gallery.log)"
