/*
 * Keeps, for each region slot, a person template built from that region's capture and mask, plus
 * the shift at which findPersonShift last located it in the luma of the latest whole-frame
 * capture. wholeFrame replaces the shared luma and size and searches again for every slot; region
 * rebuilds one slot's template and searches for it; place offsets a rect only when the last search
 * succeeded.
 */
#include "fx/subject/region_places.h"

namespace fx {

// worker thread
void RegionPlaces::wholeFrame(std::span<const uint8_t> capture, int32_t width, int32_t height) {
    captureLuma(capture, width, height, luma_);
    width_ = width;
    height_ = height;
    for (int slot = 0; slot < kStageMaxRegions; ++slot) {
        find(slot);
    }
}

// worker thread
void RegionPlaces::region(int slot, std::span<const uint8_t> capture, std::span<const float> mask,
                          int32_t side, const StageRect& rect) {
    if (slot < 0 || slot >= kStageMaxRegions) {
        return;
    }
    captureLuma(capture, side, side, regionLuma_);
    // width_ and height_ here are those of the last whole-frame capture, not the region's side.
    makePersonTemplate(regionLuma_, mask, side, rect, width_, height_, people_[slot]);
    find(slot);
}

// worker thread
void RegionPlaces::find(int slot) {
    found_[slot] = findPersonShift(people_[slot], luma_, width_, height_, shift_[slot]);
}

// worker thread
bool RegionPlaces::place(int slot, const StageRect& made, StageRect& placed) const {
    placed = made;
    if (slot < 0 || slot >= kStageMaxRegions || !found_[slot]) {
        return false;
    }
    placed.x += shift_[slot][0];
    placed.y += shift_[slot][1];
    return true;
}

// worker thread
void RegionPlaces::clear() {
    for (int slot = 0; slot < kStageMaxRegions; ++slot) {
        // With found_ false, place returns the made rect unchanged until the next search succeeds.
        people_[slot].pixels.clear();
        found_[slot] = false;
    }
    luma_.clear();
    width_ = height_ = 0;
}

} // namespace fx
