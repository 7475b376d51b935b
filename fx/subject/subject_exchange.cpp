#include "fx/subject/subject_exchange.h"

#include "fx/subject/region_places.h"
#include "fx/subject/stage_analysis.h"

#include <span>

namespace fx {

// host GL thread, lock held
uint64_t SubjectExchange::forgetPeople() {
    forget_ = true;
    followed_ = Followed();
    for (RegionMask& mask : masks_) {
        mask.shown = false;
    }
    return regionSerial_;
}

// worker thread, lock held
CaptureTag SubjectExchange::take(bool& forget) {
    forget = forget_;
    forget_ = false;
    return handed_;
}

// worker thread, lock held
void SubjectExchange::publishPeople(const StageAnalysis& stage, const RegionPlaces& places,
                                    RegionBytes& bytes, const CaptureTag& tag,
                                    uint64_t wholeCapture) {
    for (int slot = 0; slot < kStageMaxRegions; ++slot) {
        followed_.regions[slot] = stage.tracker().at(slot);
        RegionMask& shown = masks_[slot];
        const bool made = !stage.regionMask(slot).empty();
        shown.shown = made && places.place(slot, stage.regionMaskRect(slot), shown.rect);
        shown.wholeCapture = wholeCapture;
        if (made) {
            // Swapped, not copied: the two buffers take turns, no allocation after warm-up.
            shown.bytes.swap(bytes[slot]);
        }
    }
    // Only the region's own analysis brings its mask new bytes.
    if (tag.kind == CaptureKind::kRegion && tag.region >= 0 && tag.region < kStageMaxRegions) {
        masks_[tag.region].capture = tag.serial;
    }
    followed_.scanTiles = stage.tracker().scanTiles();
    ++regionSerial_;
}

// worker thread (or a test standing in for it), lock held
void SubjectExchange::publishRegionMask(int slot, const StageRect& rect,
                                        std::vector<uint8_t>& bytes, uint64_t capture) {
    RegionMask& shown = masks_[slot];
    shown.bytes.swap(bytes);
    shown.rect = rect;
    shown.shown = true;
    shown.capture = capture;
    shown.wholeCapture = maskCapture_;
    ++regionSerial_;
}

} // namespace fx
