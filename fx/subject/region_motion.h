// How far a person followed in a region moved between the capture of the region's own analysis
// and a whole-frame capture: the person's pixels of the region's picture, at the whole frame's
// scale, are looked for in the whole frame's picture around where they were, by the mean absolute
// difference of their luma. The region's mask can then be drawn where its person stands in the
// whole frame's capture, whose mask the picture's motion moves on to each frame. Plain arithmetic
// on the worker thread: no GL, no network.
#pragma once

#include "fx/subject/stage_regions.h"

#include <cstdint>
#include <span>
#include <vector>

namespace fx {

// The person of one region analysis, at the whole frame's scale. Its vectors are refilled in
// place, so a template made again allocates nothing once warm.
struct PersonTemplate {
    struct Pixel {
        int32_t x = 0; // in the whole frame's pixels, top row first
        int32_t y = 0;
        float luma = 0.0f;
    };
    std::vector<Pixel> pixels; // the person's
    bool valid() const { return pixels.size() >= kMinPixels; }

    static constexpr size_t kMinPixels = 12; // fewer say too little to be found again
};

// The template of a region analysis: the luma of its picture (side x side, top row first) and
// its mask (side x side, top row first) showed rect of the frame; the whole frame's pictures are
// wholeWidth x wholeHeight. The pixels whose footprint is mostly person are kept.
void makePersonTemplate(std::span<const float> luma, std::span<const float> mask, int32_t side,
                        const StageRect& rect, int32_t wholeWidth, int32_t wholeHeight,
                        PersonTemplate& out);

// The luma of a picture (pixels x 3 RGB in 0..1) into luma, refilled in place.
void pictureLuma(std::span<const float> rgb, std::vector<float>& luma);
// The luma of a capture (width x height RGBA8, rows bottom up, as read back) into luma, top row
// first, refilled in place.
void captureLuma(std::span<const uint8_t> capture, int32_t width, int32_t height,
                 std::vector<float>& luma);

// Where the template's person stands in a whole-frame picture's luma (width x height, top row
// first), as the shift in uv (x right, y up) from where the template was made; false when no
// place within kRegionSearch pixels matches well enough (a cut, the person gone or hidden).
bool findPersonShift(const PersonTemplate& person, std::span<const float> luma, int32_t width,
                     int32_t height, float shift[2]);

constexpr int32_t kRegionSearch = 16; // whole-frame pixels each way: a fast walk over a few frames

} // namespace fx
