// What the two threads of an effect that captures every frame exchange beyond the hand-off of a
// frame and its result: the tag of the handed-over capture, which capture a published mask was
// made from, and, while people are tracked, the regions the worker follows and each region's own
// mask. The subject's lock guards it: every call is made with that lock held, and each says the
// thread that makes it. The worker's masks are swapped in, never copied, so nothing allocates
// once warm.
#pragma once

#include "fx/subject/capture_tag.h"
#include "fx/subject/stage_regions.h"

#include <cstdint>
#include <vector>

namespace fx {

class RegionPlaces;
class StageAnalysis;

// A region's own mask (kStageRegionSide squared, rows bottom up) as the worker published it.
struct RegionMask {
    std::vector<uint8_t> bytes;
    StageRect rect;            // where it stands in the frame of whole-frame capture wholeCapture
    bool shown = false;        // the region shows this mask
    uint64_t capture = 0;      // the serial of the capture of its newest analysis; 0 before any
    uint64_t wholeCapture = 0; // the whole-frame capture rect is a place in
};

// The worker's region masks in the making, swapped with the exchange's when they are published.
using RegionBytes = std::vector<uint8_t>[kStageMaxRegions];

class SubjectExchange {
public:
    // The people the worker follows, as the GL thread's next captures need them.
    struct Followed {
        StageRegion regions[kStageMaxRegions];
        bool scanTiles = true;
    };

    // ---- Host GL thread, the subject's lock held.
    // The capture handed over with the frame; it replaces a pending one.
    void handOver(const CaptureTag& tag) { handed_ = tag; }
    const CaptureTag& handed() const { return handed_; }
    // The serial of the capture the newest whole-frame mask was made from, and a number that
    // moves with each such mask (a region's result brings none).
    uint64_t maskCapture() const { return maskCapture_; }
    uint64_t maskSerial() const { return maskSerial_; }
    const Followed& followed() const { return followed_; }
    const RegionMask& regionMask(int slot) const { return masks_[slot]; }
    // Every person and region mask goes; the worker forgets its people before its next frame.
    // Returns the region serial the GL thread has now seen.
    uint64_t forgetPeople();
    // Calls upload(slot, mask) for every region slot when the region masks changed since taken
    // (which it then moves on); false when nothing changed, or when a shown mask's place is of
    // another whole-frame capture than shownWhole, the one whose mask the GL thread shows (it
    // takes the masks on the frame it takes that capture's mask too).
    template <typename Upload>
    bool takeRegionMasks(uint64_t& taken, uint64_t shownWhole, Upload&& upload) const {
        if (regionSerial_ == taken) {
            return false;
        }
        for (const RegionMask& mask : masks_) {
            if (mask.shown && mask.wholeCapture != shownWhole) {
                return false;
            }
        }
        taken = regionSerial_;
        for (int slot = 0; slot < kStageMaxRegions; ++slot) {
            upload(slot, masks_[slot]);
        }
        return true;
    }

    // ---- Worker thread, the subject's lock held.
    // The tag of the frame the worker takes; forget says the people are to be forgotten first.
    CaptureTag take(bool& forget);
    // A whole-frame mask made from capture serial is published.
    void publishMask(uint64_t capture) {
        ++maskSerial_;
        maskCapture_ = capture;
    }
    // The people of stage after the analysis of tag: whom it follows and the region masks it
    // shows, each where places finds its person in whole-frame capture wholeCapture (a mask whose
    // person is not found there is not shown). A mask's bytes (made without the lock) are
    // swapped in from bytes.
    void publishPeople(const StageAnalysis& stage, const RegionPlaces& places, RegionBytes& bytes,
                       const CaptureTag& tag, uint64_t wholeCapture);
    // One region's mask, made from capture serial capture, shown over rect of the whole-frame
    // capture whose mask was published last; its bytes are swapped in. The worker publishes
    // through publishPeople; tests hand masks in here.
    void publishRegionMask(int slot, const StageRect& rect, std::vector<uint8_t>& bytes,
                           uint64_t capture);

private:
    CaptureTag handed_;
    uint64_t maskCapture_ = 0;
    uint64_t maskSerial_ = 0;
    bool forget_ = false;
    Followed followed_;
    RegionMask masks_[kStageMaxRegions];
    uint64_t regionSerial_ = 0; // moves whenever the followed people or their masks change
};

} // namespace fx
