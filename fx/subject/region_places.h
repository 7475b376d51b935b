// Where each followed person's own mask stands in the latest whole-frame capture: the mask was
// made from a region capture a few frames before (or after) it, so its person is looked for in
// that capture's picture (region_motion.h) and the mask is placed where they are. The mask pass
// moves it on from there to each frame by the picture's motion, as it moves the whole frame's
// mask. Worker thread only.
#pragma once

#include "fx/subject/region_motion.h"
#include "fx/subject/stage_regions.h"

#include <cstdint>
#include <span>
#include <vector>

namespace fx {

class RegionPlaces {
public:
    // A whole-frame analysis: its capture (width x height RGBA8, rows bottom up). Every region's
    // person is looked for in it again.
    void wholeFrame(std::span<const uint8_t> capture, int32_t width, int32_t height);
    // The own analysis of region slot: its capture (side x side RGBA8, rows bottom up) of rect
    // and the mask the region keeps (side x side, top row first, of the same rect; an empty one
    // forgets the person). The person is looked for in the last whole-frame capture.
    void region(int slot, std::span<const uint8_t> capture, std::span<const float> mask,
                int32_t side, const StageRect& rect);
    // Where the mask of slot, made of made, stands in the last whole-frame capture; false when
    // its person was not found there (a cut, a person hidden or gone): the mask is then not
    // drawn, and the whole frame's stands in.
    bool place(int slot, const StageRect& made, StageRect& placed) const;
    void clear();

private:
    void find(int slot);

    PersonTemplate people_[kStageMaxRegions];
    float shift_[kStageMaxRegions][2] = {};
    bool found_[kStageMaxRegions] = {};
    std::vector<float> luma_;       // of the last whole-frame capture
    std::vector<float> regionLuma_; // of the last region capture
    int32_t width_ = 0;
    int32_t height_ = 0;
};

} // namespace fx
