/*
 * Builds 1280 x 720 test stages: the rocket photo cropped to the frame with copies of the
 * astronaut, cut out by her reference mask, laid over it, plus a matte and per-person boxes that
 * serve as the reference for scoring a cutout's alpha. makeStageComposite builds a still stage and
 * refuses people whose grown boxes overlap. StageClipPictures loads the photos once and makes one
 * stage per clip frame from stageClipPeople, where people may overlap and scoredBoxes merges their
 * boxes. Both paths share loadCutout and placePerson, so the mask extent found once sets every
 * person's scale and foot position.
 */
#include "tests/subject_e2e/stage_composite.h"

#include "tests/subject_e2e/subject_photos.h"

#include <algorithm>
#include <cmath>

namespace subjecttest {

namespace {

constexpr int kMaskSide = 256;  // astro_sq_maskA.u8
constexpr int kPhotoSide = 512; // the astronaut photo it was made from
constexpr uint8_t kHalf = 128;  // of 255: at least one half

// The rocket photo is 640 x 427; rocketSquare squeezed it square. Back to its own shape at the
// frame's width, then its middle rows.
constexpr int kRocketRows = 1280 * 427 / 640;

bool rocketStage(host::Image& stage, std::string& error) {
    host::Image square;
    if (!rocketSquare(square, error)) {
        return false;
    }
    // Undoes the squeeze: 1280 x 854, since 1280 * 427 / 640 = 854.
    const host::Image wide = host::resizedImage(square, kStageWidth, kRocketRows);
    stage = host::Image(kStageWidth, kStageHeight);
    const size_t rowBytes = size_t(kStageWidth) * 4;
    // Centre crop: (854 - 720) / 2 = 67 rows are skipped, and the widths match, so 720 whole rows
    // copy as one block.
    const size_t firstRow = size_t(kRocketRows - kStageHeight) / 2;
    std::copy_n(wide.rgba.begin() + std::ptrdiff_t(firstRow * rowBytes),
                size_t(kStageHeight) * rowBytes, stage.rgba.begin());
    return true;
}

// The reference mask scaled up to the photo, bilinearly between pixel centres (edges held).
std::vector<uint8_t> maskAtPhotoSize(const Mask& mask) {
    std::vector<uint8_t> up(size_t(kPhotoSide) * kPhotoSide);
    const double scale = double(kMaskSide) / kPhotoSide;
    for (int row = 0; row < kPhotoSide; ++row) {
        // A photo row's centre maps into mask coordinates: row 0 gives 0.25 - 0.5, clamped to 0,
        // so the edges repeat the outer mask row; row 3 gives 1.25, which weights mask rows 1 and
        // 2 by 0.75 and 0.25.
        const double v = std::clamp((row + 0.5) * scale - 0.5, 0.0, kMaskSide - 1.0);
        const int r0 = int(v);
        const int r1 = std::min(r0 + 1, kMaskSide - 1);
        const double fv = v - r0;
        for (int x = 0; x < kPhotoSide; ++x) {
            const double u = std::clamp((x + 0.5) * scale - 0.5, 0.0, kMaskSide - 1.0);
            const int c0 = int(u);
            const int c1 = std::min(c0 + 1, kMaskSide - 1);
            const double fu = u - c0;
            const double top = mask.at(c0, r0) * (1.0 - fu) + mask.at(c1, r0) * fu;
            const double bottom = mask.at(c0, r1) * (1.0 - fu) + mask.at(c1, r1) * fu;
            up[size_t(row) * kPhotoSide + size_t(x)] =
                uint8_t(std::lround(top * (1.0 - fv) + bottom * fv));
        }
    }
    return up;
}

} // namespace

// The astronaut with her matte as alpha, at the photo's size, and the extent of the mask's
// rows and columns that are at least one half (mask pixels, top row first, inclusive).
struct StageCutout {
    host::Image picture; // straight colour, bottom row first
    // Starts past the far edges so the first half-on pixel sets each bound; a bottom still at -1
    // means no pixel reached one half.
    int top = kMaskSide;
    int bottom = -1;
    int left = kMaskSide;
    int right = -1;
};

namespace {

using Cutout = StageCutout;

bool loadCutout(Cutout& cutout, std::string& error) {
    Mask mask;
    if (!astronautSquare(cutout.picture, error) ||
        !referenceMask("astro_sq_maskA.u8", kMaskSide, kMaskSide, mask, error)) {
        return false;
    }
    for (int row = 0; row < kMaskSide; ++row) {
        for (int x = 0; x < kMaskSide; ++x) {
            if (mask.at(x, row) >= kHalf) {
                cutout.top = std::min(cutout.top, row);
                cutout.bottom = std::max(cutout.bottom, row);
                cutout.left = std::min(cutout.left, x);
                cutout.right = std::max(cutout.right, x);
            }
        }
    }
    // An empty mask or a photo that is not 512 square is refused, since maskAtPhotoSize and the
    // scaling in placePerson assume these sides.
    if (cutout.bottom < 0 || cutout.picture.width != kPhotoSide ||
        cutout.picture.height != kPhotoSide) {
        error = "the astronaut photo or her mask is not the one the stage was made for";
        return false;
    }
    const std::vector<uint8_t> matte = maskAtPhotoSize(mask);
    for (int y = 0; y < kPhotoSide; ++y) {
        // The picture is stored bottom row first and the matte top row first, so picture row y
        // takes matte row 511 - y.
        const int row = kPhotoSide - 1 - y;
        for (int x = 0; x < kPhotoSide; ++x) {
            cutout.picture.pixel(x, y)[3] = matte[size_t(row) * kPhotoSide + size_t(x)];
        }
    }
    return true;
}

bool overlap(const PixelBox& a, const PixelBox& b) {
    // Half-open boxes: boxes that only touch at an edge do not overlap.
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Lays one person over the stage: her colour blended in by her matte, the matte kept where it
// is the larger, and her box. The square photo is scaled so that the mask's rows give the height.
void placePerson(const Cutout& cutout, const StagePerson& person, StageComposite& stage,
                 PixelBox& box) {
    const int rows = cutout.bottom - cutout.top + 1;
    // The person's mask rows fill heightShare of the frame: with 200 rows and a share of 0.25,
    // 0.25 * 720 * 256 / 200 = 230.4 gives a 230-pixel square, and the side is never below 1.
    const int side =
        std::max(1, int(std::lround(person.heightShare * kStageHeight * kMaskSide / double(rows))));
    const host::Image scaled = host::resizedImage(cutout.picture, side, side);
    // The middle of the mask's columns, seen in the mirror when mirrored, lands on centreX.
    const double middle = (cutout.left + cutout.right + 1) * 0.5 * side / kMaskSide;
    const int left = person.centreX - int(std::lround(person.mirrored ? side - middle : middle));
    // The square's rows below the feet hang under the frame's bottom edge.
    const int below = int(std::lround(double(kMaskSide - 1 - cutout.bottom) * side / kMaskSide));
    // Starts inverted, with x0 at the width and x1 at 0, so the first half-on pixel sets the box.
    box = {kStageWidth, kStageHeight, 0, 0};
    for (int sy = below; sy < side && sy - below < kStageHeight; ++sy) {
        const int y = sy - below;
        for (int sx = 0; sx < side; ++sx) {
            const int x = left + sx;
            if (x < 0 || x >= kStageWidth) {
                continue;
            }
            const uint8_t* p = scaled.pixel(person.mirrored ? side - 1 - sx : sx, sy);
            uint8_t* out = stage.picture.pixel(x, y);
            const int a = p[3];
            for (int c = 0; c < 3; ++c) {
                // Straight alpha blend with rounding: colour 200 over 100 at a = 128 gives (25600
                // + 12700 + 127) / 255 = 150.
                out[c] = uint8_t((p[c] * a + out[c] * (255 - a) + 127) / 255);
            }
            uint8_t& matte = stage.matte[size_t(y) * kStageWidth + size_t(x)];
            // The larger value is kept, so overlapping people leave the union of their mattes.
            matte = std::max(matte, p[3]);
            if (a >= kHalf) {
                box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                       std::max(box.y1, y + 1)};
            }
        }
    }
    if (box.x1 == 0) {
        box = {}; // she stands wholly outside the frame
    }
}

} // namespace

std::vector<StagePerson> sideBySide(int count, double heightShare) {
    std::vector<StagePerson> people;
    for (int i = 0; i < count; ++i) {
        // Each centre sits in the middle of an equal share: a count of 2 gives 320 and 960; odd
        // indices are mirrored.
        people.push_back({heightShare, (2 * i + 1) * kStageWidth / (2 * count), i % 2 == 1});
    }
    return people;
}

bool makeStageComposite(const std::vector<StagePerson>& people, StageComposite& stage,
                        std::string& error) {
    if (!rocketStage(stage.picture, error)) {
        return false;
    }
    // The matte and boxes are reset first, so a stage reused from an earlier call keeps nothing of
    // it.
    stage.matte.assign(size_t(kStageWidth) * kStageHeight, 0);
    stage.boxes.assign(people.size(), PixelBox{});
    if (people.empty()) {
        return true;
    }
    Cutout cutout;
    if (!loadCutout(cutout, error)) {
        return false;
    }
    for (size_t i = 0; i < people.size(); ++i) {
        placePerson(cutout, people[i], stage, stage.boxes[i]);
        // Each new person is checked against every earlier one with both boxes grown, so the boxes
        // in which people are scored never share pixels.
        for (size_t j = 0; j < i; ++j) {
            if (overlap(grownBox(stage.boxes[i], kScoredBoxGrowth),
                        grownBox(stage.boxes[j], kScoredBoxGrowth))) {
                error = "people " + std::to_string(j) + " and " + std::to_string(i) +
                        " stand too close to be scored apart";
                return false;
            }
        }
    }
    return true;
}

const std::vector<StageClip>& stageClips() {
    // Built on the first call. The fields follow StageMover's order (heightShare, startX,
    // pxPerFrame, swayPx, swayFrames, lastHeightShare, mirrored), then come the frame count and
    // the peak level.
    static const std::vector<StageClip> clips = {
        {"walk_25pct_3px", {{0.25, 200, 3}}, 300},
        {"walk_25pct_8px", {{0.25, 120, 8}}, 130},
        {"walk_20pct_12px", {{0.20, 100, 12}}, 90},
        {"walk_42pct_9px", {{0.42, 200, 9}}, 100},
        {"sway_38pct", {{0.38, 640, 0, 80, 60}}, 180},
        {"cross_38pct_4px", {{0.38, 400, 4}, {0.38, 880, -4, 0, 0, 0.0, true}}, 120},
        {"walk_in_25pct_4px", {{0.25, -60, 4}}, 150},
        {"towards_camera", {{0.36, 640, 0, 0, 0, 0.72}}, 90},
        {"dark_38pct", {{0.38, 640}}, 60, 20},
    };
    return clips;
}

std::vector<StagePerson> stageClipPeople(const StageClip& clip, int frame) {
    std::vector<StagePerson> people;
    // t runs from 0 at the first frame to 1 at the last; a clip of one frame stays at 0, which
    // avoids a division by zero.
    const double t = clip.frames > 1 ? double(frame) / double(clip.frames - 1) : 0.0;
    for (const StageMover& m : clip.people) {
        double x = m.startX + m.pxPerFrame * frame;
        if (m.swayFrames > 0) {
            // For sway_38pct at frame 15 (a quarter of 60), the sine is 1, so x is 720; at frame
            // 30 it is back at 640.
            x += m.swayPx * std::sin(2.0 * 3.14159265358979323846 * frame / m.swayFrames);
        }
        const double height = m.lastHeightShare > 0.0
                                  ? m.heightShare + (m.lastHeightShare - m.heightShare) * t
                                  : m.heightShare;
        people.push_back({height, int(std::lround(x)), m.mirrored});
    }
    return people;
}

bool StageClipPictures::load(std::string& error) {
    // cutout_ is replaced only when both photos have loaded.
    auto cutout = std::make_shared<StageCutout>();
    if (!rocketStage(rocket_, error) || !loadCutout(*cutout, error)) {
        return false;
    }
    cutout_ = std::move(cutout);
    return true;
}

// load must have succeeded first, since cutout_ is dereferenced here.
void StageClipPictures::make(const StageClip& clip, int frame, StageComposite& stage) const {
    stage.picture = rocket_;
    stage.matte.assign(size_t(kStageWidth) * kStageHeight, 0);
    const std::vector<StagePerson> people = stageClipPeople(clip, frame);
    stage.boxes.assign(people.size(), PixelBox{});
    // There is no overlap check: crossing people blend and their mattes merge, and scoredBoxes
    // handles their scoring.
    for (size_t i = 0; i < people.size(); ++i) {
        placePerson(*cutout_, people[i], stage, stage.boxes[i]);
    }
    // Colour bytes are scaled and every fourth byte, the alpha, is left alone: with a peak level
    // of 20, 128 becomes (2560 + 127) / 255 = 10.
    if (clip.peakLevel < 255) {
        for (size_t i = 0; i < stage.picture.rgba.size(); ++i) {
            if (i % 4 != 3) {
                uint8_t& level = stage.picture.rgba[i];
                level = uint8_t((level * clip.peakLevel + 127) / 255);
            }
        }
    }
}

std::vector<PixelBox> scoredBoxes(const StageComposite& stage) {
    std::vector<PixelBox> boxes;
    for (const PixelBox& box : stage.boxes) {
        // A person outside the frame keeps an empty box, which is never merged.
        boxes.push_back(box.x1 > box.x0 ? grownBox(box, kScoredBoxGrowth) : PixelBox{});
    }
    // Overlapping boxes take each other's extent until none overlaps another that it does not
    // already equal: people who cross are scored together.
    for (bool grew = true; grew;) {
        grew = false;
        for (PixelBox& a : boxes) {
            for (const PixelBox& b : boxes) {
                const bool empty = a.x1 <= a.x0 || b.x1 <= b.x0;
                if (empty || !overlap(a, b)) {
                    continue;
                }
                const PixelBox both = {std::min(a.x0, b.x0), std::min(a.y0, b.y0),
                                       std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
                // Only a change counts as growth, so the loop ends once every overlapping pair
                // holds the same union; a box compared with itself never changes.
                if (both.x0 != a.x0 || both.y0 != a.y0 || both.x1 != a.x1 || both.y1 != a.y1) {
                    a = both;
                    grew = true;
                }
            }
        }
    }
    return boxes;
}

PixelBox grownBox(const PixelBox& box, double share) {
    // Half the share is added on each side: a box 200 pixels wide at 0.10 grows by 10 px left and
    // right, and the result is cut to the frame.
    const int dx = int(std::lround(0.5 * share * (box.x1 - box.x0)));
    const int dy = int(std::lround(0.5 * share * (box.y1 - box.y0)));
    return {std::max(box.x0 - dx, 0), std::max(box.y0 - dy, 0), std::min(box.x1 + dx, kStageWidth),
            std::min(box.y1 + dy, kStageHeight)};
}

double overlapInBox(const host::Image& output, const std::vector<uint8_t>& matte,
                    const PixelBox& box) {
    size_t both = 0;
    size_t either = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            // Output and matte are both stored bottom row first, so the same (x, y) addresses each
            // of them.
            const bool kept = output.pixel(x, y)[3] >= kHalf;
            const bool person = matte[size_t(y) * kStageWidth + size_t(x)] >= kHalf;
            both += kept && person ? 1 : 0;
            either += kept || person ? 1 : 0;
        }
    }
    return either == 0 ? 1.0 : double(both) / double(either);
}

double keptOutsideBoxes(const host::Image& output, const std::vector<PixelBox>& boxes) {
    size_t kept = 0;
    for (int y = 0; y < output.height; ++y) {
        for (int x = 0; x < output.width; ++x) {
            if (output.pixel(x, y)[3] < kHalf) {
                continue;
            }
            // An empty box contains no pixel, since x0 < x1 fails, so empty boxes never mark a
            // pixel as inside.
            const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const PixelBox& b) {
                return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
            });
            kept += inside ? 0 : 1;
        }
    }
    // The count is divided by the whole frame, not by the kept pixels.
    return double(kept) / double(size_t(output.width) * size_t(output.height));
}

} // namespace subjecttest
