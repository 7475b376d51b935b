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

// The pieces of a region's mask (side x side, top row first) that belong to its person: the
// person pixels (at least kPersonThreshold) of their own component (personLabel), of components
// that reach into core (x0, y0, x1, y1 in the square's pixels, top row first, exclusive ends) and
// of components at least half of whose pixels seen (side x side) also holds as person. Every
// other piece's person pixels become 0. labels: personBoxes's of mask; the vectors are scratch.
void keepPersonPieces(std::span<float> mask, int32_t side, std::span<const int32_t> labels,
                      int32_t personLabel, const int32_t core[4], std::span<const float> seen,
                      std::vector<uint8_t>& keep, std::vector<int32_t>& seenCount,
                      std::vector<int32_t>& count);

// The outline of a find in its own region's mask (side x side, labels of personBoxes): what
// tells a person from a lamp, a column or a panel the zoomed network also takes for one.
struct FindShape {
    float meanProbability = 0.0f; // of its pixels
    float fill = 0.0f;            // its pixels / its box's
    float topWidth = 0.0f;        // the mean width of its top fifth of rows / its widest row
    float height = 0.0f;          // its box's height, a share of the frame height
};
FindShape findShape(std::span<const int32_t> labels, int32_t side, const PersonBox& find,
                    const StageRect& rect, std::vector<int32_t>& rowWidths);
// A tile's find seen in its own region is a person: sure of it, with a head narrower than the
// shoulders, a body that fills part of its box (not a solid column, disc or panel, nor scattered
// specks), and tall enough to be followed.
bool confirmsPerson(const FindShape& shape);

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
    // first, finite) of rect, the rectangle the capture looked at (a region's may have moved
    // since). slot/generation name the region (ignored for a tile). Of a region's mask only the
    // pieces of its person are kept (pieceKept). True when info was measured (a whole-frame
    // result is known).
    bool square(CaptureKind kind, int slot, uint32_t generation, const StageRect& rect,
                std::span<const float> mask, int32_t frameWidth, int32_t frameHeight,
                SubjectInfo& info);
    // Forgets every person and mask (a resize, a switch of "Person", a restart).
    void clear();

    const StageTracker& tracker() const { return tracker_; }
    // The region's own mask, top row first, when an analysis found its person at its current
    // generation; held through analyses that miss them until the misses drop the region, but
    // not for a person last seen leaving the frame or across a cut. Empty otherwise.
    std::span<const float> regionMask(int slot) const;
    const StageRect& regionMaskRect(int slot) const { return maskRect_[slot]; }

private:
    using Generations = std::array<uint32_t, kStageMaxRegions>;
    Generations generations() const;
    // A region that moved or took another in (a merge) keeps showing its last mask where it was
    // made until its next analysis, so its person shows no hole meanwhile; one that went, or
    // whose slot went to somebody elsewhere, takes its mask with it. A merged region's mask
    // takes in the mask of the region it took in, so neither person shows a hole.
    void keepMovedMasks(const Generations& before);
    // Slot into's mask becomes its own and from's, both sampled at into's region rectangle.
    void foldMask(int into, int from);

    // Measures the composed mask into info's person numbers (box, head, luma).
    void measure(SubjectInfo& info);
    // Keeps the region's new mask (mask, of rect, its person person) against what it showed:
    // the pieces of its person only, then smoothed and held per pixel against the last mask,
    // moved by the person's own move since (of their centroid: an object they pick up or put
    // down moves it far less than their box).
    void keepRegionMask(int slot, uint32_t generation, const StageRect& rect,
                        std::span<const float> mask, const PersonBox& person,
                        const float trackedBox[4]);
    // The last mask of slot, moved by (dx, dy) in frame uv, sampled at rect's pixels into
    // previous_ and previousOn_; 0 outside it.
    void previousIn(int slot, const StageRect& rect, float dx, float dy);
    // The whole frame's last mask at frame uv (u, v), nearest; 0 when there is none.
    float wholeAt(float u, float v) const;

    StageTracker tracker_;
    std::vector<float> regionMasks_[kStageMaxRegions]; // kStageRegionSide squared, top row first
    uint32_t maskGeneration_[kStageMaxRegions] = {};   // 0: none
    StageRect maskRect_[kStageMaxRegions];
    float maskCentre_[kStageMaxRegions][2] = {};   // the person's centroid then, uv
    std::vector<uint8_t> rawOn_[kStageMaxRegions]; // that analysis's own person pixels
    std::vector<float> kept_;                      // the region mask being made
    std::vector<float> previous_;                  // the last one, where kept_ looks
    std::vector<float> seen_; // what the whole frame and the last mask saw there
    std::vector<uint8_t> previousOn_;
    std::vector<uint8_t> pieceKept_; // per component label of the new mask
    std::vector<int32_t> pieceSeen_; // pixels another result also saw as person
    std::vector<int32_t> pieceCount_;
    std::vector<int32_t> rowWidths_;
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
