/*
 * Combines a whole-frame person mask with per-region masks made from zoomed square captures into
 * one composed mask, then measures it. wholeFrame checks for a cut, boxes the mask's largest
 * person components, hands them to the tracker and recomposes; square does the same for a tile
 * capture, or, for one region's own capture, picks the component nearest the tracked box, checks
 * its shape and keeps a smoothed region mask. Each kept mask is tied to the tracker's generation
 * for its slot; keepMovedMasks carries or merges masks when the tracker renews slots, and measure
 * blends every valid region mask over the whole mask.
 */
#include "fx/subject/stage_analysis.h"

#include "fx/subject/subject_analysis.h"
#include "fx/subject/subject_measure.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace fx {

namespace {

// What confirms a tile's find, measured on the astronaut cut out onto eight photos (the rocket,
// coffee, the cat, the motorcycle, brick, grass, coins, the deep field) at 17 to 38 % of the
// frame height: people gave mean probabilities 0.88-0.99, fills 0.49-0.64 and top widths
// 0.13-0.38; the launch tower (0.96, 0.81, 0.68), the cat's face (0.96, 0.92, 0.75), a cup
// (0.96, 0.68, 0.50) and the motorcycle's parts (up to 0.93, at fills 0.34 or 0.70 and more)
// failed at least one of these, and the deep field's specks are too small.
constexpr float kSurePerson = 0.87f;
constexpr float kLeastFill = 0.45f;
constexpr float kMostFill = 0.66f;
constexpr float kMostTopWidth = 0.45f;
constexpr float kLeastHeight = 0.12f; // of the frame: below the people a region is made for
// Mean luma difference between two whole-frame captures that counts as a cut: a pan or a moving
// crowd changes far less of the picture.
constexpr double kCutDifference = 0.15;
// The pixel count of every region mask and of the per-square buffers reserved for it.
constexpr size_t kSquarePixels =
    static_cast<size_t>(kStageRegionSide) * static_cast<size_t>(kStageRegionSide);
// Most components a side x side mask can hold (a checkerboard), and the label 0 of none.
constexpr size_t kMostPieces = kSquarePixels / 2 + 1;

// The centroid of the component label of a side x side labelling (top row first) of rect, in
// frame uv.
void centroidOf(std::span<const int32_t> labels, int32_t side, int32_t label, const StageRect& rect,
                float centre[2]) {
    double sx = 0.0, sy = 0.0;
    int64_t n = 0;
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t x = 0; x < side; ++x) {
            if (labels[static_cast<size_t>(row) * static_cast<size_t>(side) +
                       static_cast<size_t>(x)] == label) {
                sx += x + 0.5;
                sy += row + 0.5;
                ++n;
            }
        }
    }
    const double s = side;
    // Rows count down, so qy is flipped to y up; a label with no pixels gives the rect's centre.
    // For side 4 and a single pixel at x 1, row 0: qx is 1.5 / 4 = 0.375 and qy is 1 - 0.5 / 4 =
    // 0.875.
    const double qx = n > 0 ? sx / static_cast<double>(n) / s : 0.5;
    const double qy = n > 0 ? 1.0 - sy / static_cast<double>(n) / s : 0.5;
    centre[0] = rect.x + static_cast<float>(qx) * rect.w;
    centre[1] = rect.y + static_cast<float>(qy) * rect.h;
}

// Hermite ramp from 0 at x 0 to 1 at x edge; x at half of edge gives 0.5. Values outside are
// clamped.
float smoothstep01(float edge, float x) {
    const float t = std::clamp(x / edge, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Bilinear sample of a side x side mask (top row first) at q (uv of the square, y up), clamped.
float sampleSquare(const float* mask, int32_t side, float qx, float qy) {
    // Pixel centres sit at half-integers, so the 0.5 offset maps q to pixel space; clamping
    // repeats the border beyond it. For side 4, qx 0.5 gives fx 1.5, halfway between columns 1 and
    // 2.
    const float fx =
        std::clamp(qx * static_cast<float>(side) - 0.5f, 0.0f, static_cast<float>(side - 1));
    const float fy = std::clamp((1.0f - qy) * static_cast<float>(side) - 0.5f, 0.0f,
                                static_cast<float>(side - 1));
    const auto x0 = static_cast<int32_t>(fx);
    const auto y0 = static_cast<int32_t>(fy);
    // At the last column ax is 0, so clamping x1 there changes nothing.
    const int32_t x1 = std::min(x0 + 1, side - 1);
    const int32_t y1 = std::min(y0 + 1, side - 1);
    const float ax = fx - static_cast<float>(x0);
    const float ay = fy - static_cast<float>(y0);
    const auto at = [mask, side](int32_t x, int32_t y) {
        return mask[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)];
    };
    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * ax;
    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * ax;
    return top + (bottom - top) * ay;
}

} // namespace

// Flood-fills the 4-connected components of pixels at or above kPersonThreshold with an explicit
// stack, and returns the largest ones counting more than minCount pixels, at most min(maxBoxes,
// 8), largest first, as y-up uv boxes with mean probability. labels keeps every component's label,
// boxed or not, for callers to use afterwards.
int personBoxes(std::span<const float> mask, int32_t width, int32_t height, int32_t minCount,
                PersonBox* boxes, int maxBoxes, std::vector<int32_t>& labels,
                std::vector<int32_t>& stack) {
    const int32_t n = width * height;
    labels.assign(static_cast<size_t>(n), 0);
    stack.clear();
    // Each pixel is labelled when pushed, so it is pushed at most once and the reserve of n means
    // push_back never reallocates.
    stack.reserve(static_cast<size_t>(n));
    // The largest components so far, largest first; a handful at most, so no storage is made.
    constexpr int kKept = 8;
    PersonComponent kept[kKept];
    double keptSum[kKept] = {};
    int keptCount = 0;
    const int limit = std::min(maxBoxes, kKept);
    int32_t nextLabel = 0;
    for (int32_t start = 0; start < n; ++start) {
        // The negated comparison also skips NaN values.
        if (labels[static_cast<size_t>(start)] != 0 ||
            !(mask[static_cast<size_t>(start)] >= kPersonThreshold)) {
            continue;
        }
        PersonComponent c;
        c.label = ++nextLabel;
        c.xMin = c.xMax = start % width;
        c.yMin = c.yMax = start / width;
        labels[static_cast<size_t>(start)] = c.label;
        stack.push_back(start);
        double sum = 0.0;
        while (!stack.empty()) {
            const int32_t p = stack.back();
            stack.pop_back();
            const int32_t x = p % width, y = p / width;
            ++c.count;
            // Values over 1 count as 1 in the mean.
            sum += static_cast<double>(std::min(mask[static_cast<size_t>(p)], 1.0f));
            c.xMin = std::min(c.xMin, x);
            c.xMax = std::max(c.xMax, x);
            c.yMin = std::min(c.yMin, y);
            c.yMax = std::max(c.yMax, y);
            const int32_t neighbours[4] = {x > 0 ? p - 1 : -1, x < width - 1 ? p + 1 : -1,
                                           y > 0 ? p - width : -1, y < height - 1 ? p + width : -1};
            for (const int32_t q : neighbours) {
                if (q >= 0 && labels[static_cast<size_t>(q)] == 0 &&
                    mask[static_cast<size_t>(q)] >= kPersonThreshold) {
                    labels[static_cast<size_t>(q)] = c.label;
                    stack.push_back(q);
                }
            }
        }
        // Components of minCount pixels or fewer keep their labels but get no box.
        if (c.count <= minCount) {
            continue;
        }
        // at ends after every kept entry with a count at least c's, so ties keep the earlier
        // component first; at reaching limit means c is smaller than all kept and is dropped.
        int at = keptCount;
        while (at > 0 && kept[at - 1].count < c.count) {
            --at;
        }
        if (at >= limit) {
            continue;
        }
        // Entries move down one place; when the list is full the last is overwritten. With limit 3
        // and counts 50, 30, 20, a new 40 gives 50, 40, 30.
        for (int i = std::min(keptCount, limit - 1); i > at; --i) {
            kept[i] = kept[i - 1];
            keptSum[i] = keptSum[i - 1];
        }
        kept[at] = c;
        keptSum[at] = sum;
        keptCount = std::min(keptCount + 1, limit);
    }
    const double w = width, h = height;
    for (int i = 0; i < keptCount; ++i) {
        boxes[i].box[0] = static_cast<float>(kept[i].xMin / w);
        // Rows count down, so the bottom edge comes from yMax + 1 and the top from yMin; with
        // height 10, rows 2 to 5 give y 0.4 to 0.8.
        boxes[i].box[1] = static_cast<float>(1.0 - (kept[i].yMax + 1) / h);
        boxes[i].box[2] = static_cast<float>((kept[i].xMax + 1) / w);
        boxes[i].box[3] = static_cast<float>(1.0 - kept[i].yMin / h);
        boxes[i].count = kept[i].count;
        boxes[i].meanProbability = static_cast<float>(keptSum[i] / kept[i].count);
        boxes[i].label = kept[i].label;
    }
    return keptCount;
}

// Zeroes the mask pixels of every labelled component that is neither personLabel, nor touches core
// (a pixel rectangle, right and bottom exclusive), nor has at least half its pixels at or above
// the threshold in seen. Unlabelled pixels are left as they are.
void keepPersonPieces(std::span<float> mask, int32_t side, std::span<const int32_t> labels,
                      int32_t personLabel, const int32_t core[4], std::span<const float> seen,
                      std::vector<uint8_t>& keep, std::vector<int32_t>& seenCount,
                      std::vector<int32_t>& count) {
    // The per-label arrays are sized by the largest label present, so any label in labels indexes
    // them.
    int32_t most = 0;
    for (const int32_t label : labels) {
        most = std::max(most, label);
    }
    const auto pieces = static_cast<size_t>(most) + 1;
    keep.assign(pieces, 0);
    seenCount.assign(pieces, 0);
    count.assign(pieces, 0);
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t x = 0; x < side; ++x) {
            const size_t i =
                static_cast<size_t>(row) * static_cast<size_t>(side) + static_cast<size_t>(x);
            const auto label = static_cast<size_t>(labels[i]);
            if (label == 0) {
                continue;
            }
            ++count[label];
            // An empty seen leaves every seenCount 0, so the half-seen rule then keeps nothing.
            if (!seen.empty() && seen[i] >= kPersonThreshold) {
                ++seenCount[label];
            }
            if (x >= core[0] && x < core[2] && row >= core[1] && row < core[3]) {
                keep[label] = 1;
            }
        }
    }
    // The bound check keeps a label absent from labels from indexing past the arrays.
    if (personLabel > 0 && static_cast<size_t>(personLabel) < pieces) {
        keep[static_cast<size_t>(personLabel)] = 1;
    }
    for (size_t label = 1; label < pieces; ++label) {
        // A 10-pixel piece with 5 seen pixels is kept; with 4 it is cleared unless it touches core
        // or is the person.
        if (2 * seenCount[label] >= count[label] && count[label] > 0) {
            keep[label] = 1;
        }
    }
    for (size_t i = 0; i < mask.size(); ++i) {
        if (labels[i] != 0 && keep[static_cast<size_t>(labels[i])] == 0) {
            mask[i] = 0.0f;
        }
    }
}

// Rounds the find's y-up uv box to columns and rows of the side x side labelling, counts the
// find's label in each row, and derives fill (component count over box area), topWidth (mean width
// of the top fifth of rows over the widest row) and height in frame units.
FindShape findShape(std::span<const int32_t> labels, int32_t side, const PersonBox& find,
                    const StageRect& rect, std::vector<int32_t>& rowWidths) {
    FindShape shape;
    const auto s = static_cast<float>(side);
    const auto x0 = std::clamp(static_cast<int32_t>(std::lround(find.box[0] * s)), 0, side);
    const auto x1 = std::clamp(static_cast<int32_t>(std::lround(find.box[2] * s)), x0, side);
    const auto top =
        std::clamp(static_cast<int32_t>(std::lround((1.0f - find.box[3]) * s)), 0, side);
    const auto bottom =
        std::clamp(static_cast<int32_t>(std::lround((1.0f - find.box[1]) * s)), top, side);
    // An empty rounded box or count returns shape as default-constructed.
    if (x1 <= x0 || bottom <= top || find.count <= 0) {
        return shape;
    }
    rowWidths.assign(static_cast<size_t>(bottom - top), 0);
    for (int32_t row = top; row < bottom; ++row) {
        for (int32_t x = x0; x < x1; ++x) {
            if (labels[static_cast<size_t>(row) * static_cast<size_t>(side) +
                       static_cast<size_t>(x)] == find.label) {
                ++rowWidths[static_cast<size_t>(row - top)];
            }
        }
    }
    const int32_t widest = *std::max_element(rowWidths.begin(), rowWidths.end());
    // At least one row: a 4-row box uses its first row, a 10-row box its first two.
    const size_t topRows = std::max<size_t>(rowWidths.size() / 5, 1);
    double topSum = 0.0;
    for (size_t i = 0; i < topRows; ++i) {
        topSum += rowWidths[i];
    }
    shape.meanProbability = find.meanProbability;
    shape.fill = static_cast<float>(find.count) / static_cast<float>((x1 - x0) * (bottom - top));
    shape.topWidth = static_cast<float>(topSum / static_cast<double>(topRows) / widest);
    // The box height in square uv times rect.h is a fraction of the frame height; 0.2 to 0.8 in a
    // rect of height 0.3 gives 0.18.
    shape.height = (find.box[3] - find.box[1]) * rect.h;
    return shape;
}

// A single failed bound rejects the find; height is in frame terms, the other four are ratios of
// the find itself.
bool confirmsPerson(const FindShape& shape) {
    return shape.meanProbability >= kSurePerson && shape.fill >= kLeastFill &&
           shape.fill <= kMostFill && shape.topWidth <= kMostTopWidth &&
           shape.height >= kLeastHeight;
}

// Blends the whole-frame value at pixel (x, row) toward each covering region's mask, weighted from
// 0 at the region's inner edges up to 1 at kStageBlendWidth inside; where regions overlap, the
// largest blended value wins.
float composedValue(float whole, int32_t x, int32_t row, int32_t width, int32_t height,
                    const StageRect* regions, const float* const* masks, int count, int32_t side) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
    // Rows count down, so v is flipped to y up, as region rects use.
    const float v = 1.0f - (static_cast<float>(row) + 0.5f) / static_cast<float>(height);
    bool covered = false;
    float value = whole;
    for (int i = 0; i < count; ++i) {
        const StageRect& r = regions[i];
        if (masks[i] == nullptr || !r.holds(u, v)) {
            continue;
        }
        const float qx = (u - r.x) / r.w;
        const float qy = (v - r.y) / r.h;
        // No blend at the frame's own edges: nothing lies beyond them.
        const float left = r.x <= kStageFrameEdge ? 1.0f : qx;
        const float right = r.x + r.w >= 1.0f - kStageFrameEdge ? 1.0f : 1.0f - qx;
        const float bottom = r.y <= kStageFrameEdge ? 1.0f : qy;
        const float top = r.y + r.h >= 1.0f - kStageFrameEdge ? 1.0f : 1.0f - qy;
        // The weight follows the distance to the nearest edge that blends, in square uv.
        const float weight =
            smoothstep01(kStageBlendWidth, std::min(std::min(left, right), std::min(bottom, top)));
        const float own = sampleSquare(masks[i], side, qx, qy);
        const float blended = whole + (own - whole) * weight;
        // The first covering region replaces whole rather than being max-ed with it, so a region
        // can lower the value where its own mask is empty.
        value = covered ? std::max(value, blended) : blended;
        covered = true;
    }
    return value;
}

// Reserves every per-square buffer at its full size, so the analyses reuse storage.
StageAnalysis::StageAnalysis() {
    for (auto& mask : regionMasks_) {
        mask.reserve(kSquarePixels);
    }
    for (auto& on : rawOn_) {
        on.reserve(kSquarePixels);
    }
    kept_.reserve(kSquarePixels);
    previous_.reserve(kSquarePixels);
    previousOn_.reserve(kSquarePixels);
    seen_.reserve(kSquarePixels);
    // kMostPieces bounds the labels of a side x side labelling, and so the per-label vectors in
    // keepPersonPieces.
    pieceKept_.reserve(kMostPieces);
    pieceSeen_.reserve(kMostPieces);
    pieceCount_.reserve(kMostPieces);
    rowWidths_.reserve(static_cast<size_t>(kStageRegionSide));
}

// Zeroing maskGeneration_ makes every region mask stale for regionMask without freeing storage;
// wholeWidth_ 0 makes square return false until a whole frame arrives.
void StageAnalysis::clear() {
    tracker_.clear();
    std::fill(std::begin(maskGeneration_), std::end(maskGeneration_), 0u);
    wholeWidth_ = 0;
    wholeHeight_ = 0;
}

// A mask is returned only while it was made for the tracker's current generation of a used,
// confirmed region and is full size.
std::span<const float> StageAnalysis::regionMask(int slot) const {
    const StageRegion& r = tracker_.at(slot);
    if (!r.used || !r.confirmed || maskGeneration_[slot] != r.generation ||
        regionMasks_[slot].size() != kSquarePixels) {
        return {};
    }
    // An analysis that misses a person who stood still or turned is held against until the
    // misses drop them; one who walked out at the side is gone, and a mask made before a cut
    // belongs to another picture: the whole frame's mask stands there.
    if (r.afterCut || (r.misses > 0 && r.leaving)) {
        return {};
    }
    return regionMasks_[slot];
}

void StageAnalysis::wholeFrame(std::span<const float> mask, std::span<const float> rgb,
                               int32_t width, int32_t height, int32_t transparentCount,
                               int32_t frameWidth, int32_t frameHeight, SubjectInfo& info) {
    // A cut: the picture differs from the last whole-frame capture by more than motion does.
    if (rgb_.size() == rgb.size() && !rgb.empty()) {
        double difference = 0.0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const float now = 0.2126f * rgb[i] + 0.7152f * rgb[i + 1] + 0.0722f * rgb[i + 2];
            const float then = 0.2126f * rgb_[i] + 0.7152f * rgb_[i + 1] + 0.0722f * rgb_[i + 2];
            difference += static_cast<double>(std::fabs(now - then));
        }
        // Dividing by the pixel count gives the mean per-pixel luma change.
        if (difference / static_cast<double>(rgb.size() / 3) > kCutDifference) {
            tracker_.cut();
        }
    }
    whole_.assign(mask.begin(), mask.end());
    rgb_.assign(rgb.begin(), rgb.end());
    wholeWidth_ = width;
    wholeHeight_ = height;
    transparent_ = transparentCount;
    PersonBox people[kStageMaxRegions];
    const int found = personBoxes(mask, width, height, personMinFor(width * height), people,
                                  kStageMaxRegions, labels_, stack_);
    float boxes[kStageMaxRegions][4] = {};
    for (int i = 0; i < found; ++i) {
        std::copy(std::begin(people[i].box), std::end(people[i].box), boxes[i]);
    }
    // Generations are taken before the tracker updates, so keepMovedMasks can tell which slots
    // were renewed or dropped.
    const Generations was = generations();
    tracker_.wholeFrame(boxes, found, frameWidth, frameHeight);
    keepMovedMasks(was);
    // Composing follows the tracker update, so the new regions and generations decide which masks
    // are used.
    measure(info);
}

bool StageAnalysis::square(CaptureKind kind, int slot, uint32_t generation, const StageRect& rect,
                           std::span<const float> mask, int32_t frameWidth, int32_t frameHeight,
                           SubjectInfo& info) {
    constexpr int32_t side = kStageRegionSide;
    PersonBox people[kStageMaxRegions];
    const int all = personBoxes(mask, side, side, personMinFor(side * side), people,
                                kStageMaxRegions, labels_, stack_);
    // Square uv -> frame uv; only what looks like a person counts.
    float boxes[kStageMaxRegions][4] = {};
    int found = 0;
    for (int i = 0; i < all; ++i) {
        const float* b = people[i].box;
        // Square uv maps linearly into rect: rect x 0.2, width 0.4 and b[0] 0.5 give 0.4.
        boxes[found][0] = rect.x + b[0] * rect.w;
        boxes[found][2] = rect.x + b[2] * rect.w;
        boxes[found][1] = rect.y + b[1] * rect.h;
        boxes[found][3] = rect.y + b[3] * rect.h;
        ++found;
    }
    // A tile capture feeds every find to the tracker; a region capture feeds at most the one it
    // follows.
    if (kind == CaptureKind::kTile) {
        const Generations was = generations();
        tracker_.tile(boxes, found, frameWidth, frameHeight);
        keepMovedMasks(was);
    } else if (slot >= 0 && slot < kStageMaxRegions) {
        const StageRegion before = tracker_.at(slot);
        const float* person = nullptr;
        bool sure = false;
        // A capture made for an older generation of the slot passes no person to the tracker and
        // keeps no mask.
        if (before.used && before.generation == generation) {
            // The region's person is the one nearest where it was; a neighbour's shoulder at
            // the square's edge is somebody else.
            const float cx = (before.box[0] + before.box[2]) / 2.0f;
            const float cy = (before.box[1] + before.box[3]) / 2.0f;
            float best = 0.0f;
            int chosen = -1;
            for (int i = 0; i < found; ++i) {
                // Only what overlaps where the person was is them.
                if (boxes[i][0] > before.box[2] || boxes[i][2] < before.box[0] ||
                    boxes[i][1] > before.box[3] || boxes[i][3] < before.box[1]) {
                    continue;
                }
                const float dx = (boxes[i][0] + boxes[i][2]) / 2.0f - cx;
                const float dy = (boxes[i][1] + boxes[i][3]) / 2.0f - cy;
                // Squared distance between box centres; ties keep the first box.
                const float d = dx * dx + dy * dy;
                if (person == nullptr || d < best) {
                    person = boxes[i];
                    chosen = i;
                    best = d;
                }
            }
            // The zoomed network also sees people, less surely, in lights and machinery: a tile's
            // find is somebody only once its own region shows what those do not.
            sure = person != nullptr &&
                   confirmsPerson(findShape(labels_, side, people[chosen], rect, rowWidths_));
            // A miss changes nothing: the last mask is held until the misses drop the region.
            if (person != nullptr) {
                // The mask is kept before tracker_.region, with before.box as the tracked box, so
                // the core is where the person was before this analysis.
                keepRegionMask(slot, generation, rect, mask, people[chosen], before.box);
            }
        }
        const Generations was = generations();
        tracker_.region(slot, generation, person, sure, frameWidth, frameHeight);
        keepMovedMasks(was);
    }
    // Without a whole-frame capture nothing is composed, though the tracker was still updated.
    if (wholeWidth_ == 0) {
        return false;
    }
    measure(info);
    return true;
}

// Nearest-pixel lookup in the last whole mask at y-up uv; 0 when none is held or its size does not
// match.
float StageAnalysis::wholeAt(float u, float v) const {
    if (wholeWidth_ <= 0 || whole_.size() != static_cast<size_t>(wholeWidth_ * wholeHeight_)) {
        return 0.0f;
    }
    const int32_t x =
        std::clamp(static_cast<int32_t>(u * static_cast<float>(wholeWidth_)), 0, wholeWidth_ - 1);
    const int32_t row = std::clamp(
        static_cast<int32_t>((1.0f - v) * static_cast<float>(wholeHeight_)), 0, wholeHeight_ - 1);
    return whole_[static_cast<size_t>(row) * static_cast<size_t>(wholeWidth_) +
                  static_cast<size_t>(x)];
}

// Resamples the slot's last mask, made over maskRect_, into the square of rect shifted by (dx, dy)
// in frame uv, filling previous_ bilinearly and previousOn_ with the nearest raw flag; points
// outside the old rect get 0.
void StageAnalysis::previousIn(int slot, const StageRect& rect, float dx, float dy) {
    constexpr int32_t side = kStageRegionSide;
    const std::vector<float>& last = regionMasks_[slot];
    const std::vector<uint8_t>& lastOn = rawOn_[slot];
    const StageRect& m = maskRect_[slot];
    previous_.resize(kSquarePixels);
    previousOn_.resize(kSquarePixels);
    for (int32_t row = 0; row < side; ++row) {
        // Subtracting the shift looks back to where each pixel was: a person who moved right by
        // 0.02 reads the old mask 0.02 to the left.
        const float v = rect.y + (1.0f - (static_cast<float>(row) + 0.5f) / side) * rect.h - dy;
        const float my = (v - m.y) / m.h;
        for (int32_t x = 0; x < side; ++x) {
            const size_t i = static_cast<size_t>(row) * side + static_cast<size_t>(x);
            const float u = rect.x + (static_cast<float>(x) + 0.5f) / side * rect.w - dx;
            const float mx = (u - m.x) / m.w;
            if (!(mx >= 0.0f && mx <= 1.0f && my >= 0.0f && my <= 1.0f)) {
                previous_[i] = 0.0f;
                previousOn_[i] = 0;
                continue;
            }
            previous_[i] = sampleSquare(last.data(), side, mx, my);
            // Nearest-pixel index; min keeps mx or my of exactly 1 inside the square.
            const int32_t lx = std::min(static_cast<int32_t>(mx * side), side - 1);
            const int32_t lrow = std::min(static_cast<int32_t>((1.0f - my) * side), side - 1);
            previousOn_[i] = lastOn[static_cast<size_t>(lrow) * side + static_cast<size_t>(lx)];
        }
    }
}

// Resamples the slot's last mask onto this capture, clears pieces of the new mask that are not the
// person, and smooths it against the last one, then stores mask, rect, generation and the person's
// centroid for the next analysis.
void StageAnalysis::keepRegionMask(int slot, uint32_t generation, const StageRect& rect,
                                   std::span<const float> mask, const PersonBox& person,
                                   const float trackedBox[4]) {
    constexpr int32_t side = kStageRegionSide;
    // History carries over only for the same generation with both buffers full size; otherwise the
    // new mask starts without smoothing.
    const bool same = maskGeneration_[slot] == generation &&
                      regionMasks_[slot].size() == kSquarePixels &&
                      rawOn_[slot].size() == kSquarePixels;
    float centre[2];
    centroidOf(labels_, side, person.label, rect, centre);
    if (same) {
        // The last mask, moved with its person: their own step since, not the picture's.
        const bool moves = std::isfinite(maskCentre_[slot][0]);
        previousIn(slot, rect, moves ? centre[0] - maskCentre_[slot][0] : 0.0f,
                   moves ? centre[1] - maskCentre_[slot][1] : 0.0f);
    } else {
        previous_.assign(kSquarePixels, 0.0f);
        previousOn_.assign(kSquarePixels, 0);
    }
    seen_.resize(kSquarePixels);
    for (int32_t row = 0; row < side; ++row) {
        const float v = rect.y + (1.0f - (static_cast<float>(row) + 0.5f) / side) * rect.h;
        for (int32_t x = 0; x < side; ++x) {
            const size_t i = static_cast<size_t>(row) * side + static_cast<size_t>(x);
            const float u = rect.x + (static_cast<float>(x) + 0.5f) / side * rect.w;
            // A pixel counts as seen where the whole mask or the moved last mask has a person, so
            // pieces mostly seen before survive keepPersonPieces.
            seen_[i] = std::max(wholeAt(u, v), previous_[i]);
        }
    }
    // The middle half of the person's box, in this capture's pixels.
    const auto toX = [&](float u) {
        return static_cast<int32_t>(std::floor((u - rect.x) / rect.w * side));
    };
    const auto toRow = [&](float v) {
        return static_cast<int32_t>(std::floor((1.0f - (v - rect.y) / rect.h) * side));
    };
    // A quarter inset on each side: a box 0.2 wide gives a core 0.1 wide in its middle.
    const float qw = (trackedBox[2] - trackedBox[0]) / 4.0f;
    const float qh = (trackedBox[3] - trackedBox[1]) / 4.0f;
    // The top row comes from the box's upper y, trackedBox[3], since rows count down; the +1 makes
    // right and bottom exclusive.
    const int32_t core[4] = {toX(trackedBox[0] + qw), toRow(trackedBox[3] - qh),
                             toX(trackedBox[2] - qw) + 1, toRow(trackedBox[1] + qh) + 1};
    kept_.assign(mask.begin(), mask.end());
    keepPersonPieces(kept_, side, labels_, person.label, core, seen_, pieceKept_, pieceSeen_,
                     pieceCount_);
    // Smoothed against the last mask; a person pixel that one analysis misses stays for that
    // analysis (a held object, a flag behind them, an unsure edge): two misses in a row drop it,
    // so a part the network is unsure of does not flash on a steady picture.
    std::vector<uint8_t>& on = rawOn_[slot];
    on.resize(kSquarePixels);
    for (size_t i = 0; i < kSquarePixels; ++i) {
        const float now = kept_[i];
        // on keeps the raw flag before smoothing; it becomes previousOn_ at the next analysis.
        on[i] = now >= kPersonThreshold ? 1 : 0;
        if (!same) {
            continue;
        }
        const float last = previous_[i];
        const bool held = last >= kPersonThreshold && on[i] == 0 && previousOn_[i] != 0;
        kept_[i] = held ? last : smoothMaskValue(last, now);
    }
    // kept_ takes the old buffer in exchange and is reused next time without allocating.
    regionMasks_[slot].swap(kept_);
    maskGeneration_[slot] = generation;
    maskRect_[slot] = rect;
    std::copy(centre, centre + 2, maskCentre_[slot]);
}

// An unused slot reads 0, so a used slot of generation 0 would look unused here.
StageAnalysis::Generations StageAnalysis::generations() const {
    Generations g{};
    for (int slot = 0; slot < kStageMaxRegions; ++slot) {
        g[static_cast<size_t>(slot)] = tracker_.at(slot).used ? tracker_.at(slot).generation : 0;
    }
    return g;
}

// Moves masks across a tracker update: a vanished region's mask is folded into an overlapping
// renewed one, then each renewed slot whose mask overlaps its new rect adopts the new generation.
void StageAnalysis::keepMovedMasks(const Generations& before) {
    // A region that went while another was made afresh around it was merged into it.
    for (int from = 0; from < kStageMaxRegions; ++from) {
        const uint32_t was = before[static_cast<size_t>(from)];
        const StageRegion& gone = tracker_.at(from);
        // Skips slots empty before, still the same region, whose mask was for another generation,
        // or not full size.
        if (was == 0 || (gone.used && gone.generation == was) || maskGeneration_[from] != was ||
            regionMasks_[from].size() != kSquarePixels) {
            continue;
        }
        for (int into = 0; into < kStageMaxRegions; ++into) {
            const StageRegion& r = tracker_.at(into);
            const uint32_t had = before[static_cast<size_t>(into)];
            if (into != from && r.used && had != 0 && r.generation != had &&
                maskGeneration_[into] == had && maskRect_[from].overlaps(r.rect)) {
                foldMask(into, from);
                // Zeroing the source generation retires its mask.
                maskGeneration_[from] = 0;
                break;
            }
        }
    }
    // This also relabels slots that received a fold, since foldMask leaves their generation as it
    // was.
    for (int slot = 0; slot < kStageMaxRegions; ++slot) {
        const StageRegion& r = tracker_.at(slot);
        const uint32_t was = before[static_cast<size_t>(slot)];
        if (r.used && was != 0 && r.generation != was && maskGeneration_[slot] == was &&
            maskRect_[slot].overlaps(r.rect)) {
            maskGeneration_[slot] = r.generation;
        }
    }
}

// Resamples both masks onto into's current rect without shift and keeps the per-pixel maximum of
// values and of raw flags.
void StageAnalysis::foldMask(int into, int from) {
    const StageRect rect = tracker_.at(into).rect;
    previousIn(into, rect, 0.0f, 0.0f);
    // previousIn overwrites previous_, so into's copy is taken into kept_ before from is
    // resampled.
    kept_.assign(previous_.begin(), previous_.end());
    rawOn_[into].assign(previousOn_.begin(), previousOn_.end());
    previousIn(from, rect, 0.0f, 0.0f);
    for (size_t i = 0; i < kSquarePixels; ++i) {
        kept_[i] = std::max(kept_[i], previous_[i]);
        rawOn_[into][i] = std::max(rawOn_[into][i], previousOn_[i]);
    }
    regionMasks_[into].swap(kept_);
    maskRect_[into] = rect;
    // Two people's centroid is neither's: the next analysis does not move this mask.
    maskCentre_[into][0] = std::numeric_limits<float>::quiet_NaN();
}

// Gathers the masks regionMask returns now, composes them over the whole mask, and measures the
// composite with the whole frame's rgb.
void StageAnalysis::measure(SubjectInfo& info) {
    const float* masks[kStageMaxRegions] = {};
    StageRect rects[kStageMaxRegions];
    int count = 0;
    for (int s = 0; s < kStageMaxRegions; ++s) {
        const std::span<const float> m = regionMask(s);
        if (!m.empty()) {
            masks[count] = m.data();
            rects[count] = maskRect_[s];
            ++count;
        }
    }
    composed_.resize(whole_.size());
    for (int32_t row = 0; row < wholeHeight_; ++row) {
        for (int32_t x = 0; x < wholeWidth_; ++x) {
            const size_t i = static_cast<size_t>(row) * static_cast<size_t>(wholeWidth_) +
                             static_cast<size_t>(x);
            // With no region mask the composite is the whole mask itself.
            composed_[i] = count == 0 ? whole_[i]
                                      : composedValue(whole_[i], x, row, wholeWidth_, wholeHeight_,
                                                      rects, masks, count, kStageRegionSide);
        }
    }
    const SubjectInfo measured =
        measureFrame(composed_, rgb_, wholeWidth_, wholeHeight_, transparent_, labels_, stack_);
    // Only these fields are copied; the rest of info keeps its values, apart from hasFace, cleared
    // when no person is found.
    info.hasPerson = measured.hasPerson;
    info.inputHasAlpha = measured.inputHasAlpha;
    std::copy(std::begin(measured.box), std::end(measured.box), info.box);
    std::copy(std::begin(measured.head), std::end(measured.head), info.head);
    std::copy(std::begin(measured.personLum), std::end(measured.personLum), info.personLum);
    std::copy(std::begin(measured.frameLum), std::end(measured.frameLum), info.frameLum);
    if (!info.hasPerson) {
        info.hasFace = false;
    }
}

} // namespace fx
