// The worker's side of an effect that tracks people: what each region's own analysis found, the
// people it follows (StageTracker), and the person mask at analysis size composed from the whole
// frame's result and the regions' results, on which the numbers every effect receives are
// measured. Worker thread only; the subject publishes what it makes under its own lock.
#pragma once

#include "fx/frame.h"
#include "fx/subject/stage_regions.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace fx {

// A connected group of person pixels: its box (uv, y up), size, and how sure the network was.
struct PersonBox {
    float box[4] = {};
    int32_t count = 0;
    float meanProbability = 0.0f; // of its pixels
    int32_t label = 0;            // in the labels of personBoxes
};

// Up to maxBoxes person boxes of a W x H mask (top row first), largest first: the 4-connected
// components of person pixels with more than minCount pixels. Returns how many.
int personBoxes(std::span<const float> mask, int32_t width, int32_t height, int32_t minCount,
                PersonBox* boxes, int maxBoxes, std::vector<int32_t>& labels,
                std::vector<int32_t>& stack);

// The composed mask at pixel (x, row) of a width x height mask (top row first): the whole
// frame's value, replaced inside each region by the region's own mask (side x side, top row
// first) with a blend at the region's borders inside the frame, the regions combined by maximum.
// regions/masks: count of each; a null mask is skipped.
float composedValue(float whole, int32_t x, int32_t row, int32_t width, int32_t height,
                    const StageRect* regions, const float* const* masks, int count, int32_t side);

class StageAnalysis {
public:
    StageAnalysis();

    // A whole-frame result: mask (W x H, top row first, as published), the network's input
    // picture (H x W x 3) and the transparent pixel count of the capture. frameWidth/Height: the
    // host's frame, in which regions are square. Rewrites info's person numbers from the composed
    // mask.
    void wholeFrame(std::span<const float> mask, std::span<const float> rgb, int32_t width,
                    int32_t height, int32_t transparentCount, int32_t frameWidth,
                    int32_t frameHeight, SubjectInfo& info);
    // A region's or a tile's result: the square network's mask (kStageRegionSide squared, top row
    // first, finite) of rect. slot/generation name the region (ignored for a tile). True when
    // info was measured (a whole-frame result is known).
    bool square(CaptureKind kind, int slot, uint32_t generation, const StageRect& rect,
                std::span<const float> mask, int32_t frameWidth, int32_t frameHeight,
                SubjectInfo& info);
    // Forgets every person and mask (a resize, a switch of "Person", a restart).
    void clear();

    const StageTracker& tracker() const { return tracker_; }
    // The region's own mask, top row first, when its analysis found its person at its current
    // generation; empty otherwise.
    std::span<const float> regionMask(int slot) const;
    const StageRect& regionMaskRect(int slot) const { return maskRect_[slot]; }

private:
    using Generations = std::array<uint32_t, kStageMaxRegions>;
    Generations generations() const;
    // A region that moved or took another in (a merge) keeps showing its last mask where it was
    // made until its next analysis, so its person shows no hole meanwhile; one that went, or
    // whose slot went to somebody elsewhere, takes its mask with it.
    void keepMovedMasks(const Generations& before);

    // Measures the composed mask into info's person numbers (box, head, luma).
    void measure(SubjectInfo& info);

    StageTracker tracker_;
    std::vector<float> regionMasks_[kStageMaxRegions]; // kStageRegionSide squared, top row first
    uint32_t maskGeneration_[kStageMaxRegions] = {};   // 0: none
    StageRect maskRect_[kStageMaxRegions];
    std::vector<float> whole_; // the last whole-frame mask
    std::vector<float> rgb_;   // and its picture
    int32_t wholeWidth_ = 0;
    int32_t wholeHeight_ = 0;
    int32_t transparent_ = 0;
    std::vector<float> composed_;
    std::vector<int32_t> labels_;
    std::vector<int32_t> stack_;
};

} // namespace fx
