#include "fx/subject/stage_regions.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace fx {

namespace {

constexpr float kTileShare = 0.7f; // tile side / the frame's shorter side
// A region follows its person without moving until the person's square would move by more than
// this share of its side, or change size by more than kResizeRatio: a region that keeps still
// keeps its own filter state.
constexpr float kJumpShare = 0.2f;
constexpr float kResizeRatio = 1.25f;
constexpr int kMissesToDrop = 3;
constexpr int kTriesToConfirm = 3;       // analyses an unconfirmed region gets, each looking closer
constexpr int kRejectedTileResults = 12; // two rounds of a 16:9 frame's six tiles

float boxArea(const float box[4]) {
    return std::max(0.0f, box[2] - box[0]) * std::max(0.0f, box[3] - box[1]);
}

bool boxHolds(const float box[4], float u, float v) {
    return u >= box[0] && u <= box[2] && v >= box[1] && v <= box[3];
}

bool holdsCentreOf(const float outer[4], const float inner[4]) {
    return boxHolds(outer, (inner[0] + inner[2]) / 2.0f, (inner[1] + inner[3]) / 2.0f);
}

// One side of the square: side pixels wide, centred on centre, inside 0..extent.
void placeSide(float centre, float side, int32_t extent, float& start, float& length) {
    const auto e = static_cast<float>(extent);
    const float s = std::min(side, e);
    start = std::clamp(centre - s / 2.0f, 0.0f, e - s) / e;
    length = s / e;
}

} // namespace

StageRect regionForBox(const float box[4], int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || box[3] - box[1] >= kStageCloseUp) {
        return StageRect{};
    }
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const float boxSide = std::max((box[2] - box[0]) * w, (box[3] - box[1]) * h);
    const float side = std::max(kStageZoom * boxSide, static_cast<float>(kStageRegionSide));
    StageRect r;
    placeSide((box[0] + box[2]) / 2.0f * w, side, width, r.x, r.w);
    placeSide((box[1] + box[3]) / 2.0f * h, side, height, r.y, r.h);
    return r;
}

int stageTileCount(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const float side = kTileShare * static_cast<float>(std::min(width, height));
    const auto across = static_cast<int>(std::ceil(static_cast<float>(width) / side));
    const auto down = static_cast<int>(std::ceil(static_cast<float>(height) / side));
    return across * down;
}

StageRect stageTile(int index, int32_t width, int32_t height) {
    const float side = kTileShare * static_cast<float>(std::min(width, height));
    const auto across = static_cast<int>(std::ceil(static_cast<float>(width) / side));
    const auto down = static_cast<int>(std::ceil(static_cast<float>(height) / side));
    const int column = index % across;
    const int row = (index / across) % down;
    // Evenly spread from edge to edge, overlapping where the frame is not a whole number of tiles.
    const auto spread = [side](int i, int n, int32_t extent) {
        const float room = static_cast<float>(extent) - side;
        return n > 1 ? room * static_cast<float>(i) / static_cast<float>(n - 1) : room / 2.0f;
    };
    StageRect r;
    r.x = spread(column, across, width) / static_cast<float>(width);
    r.y = spread(row, down, height) / static_cast<float>(height);
    r.w = side / static_cast<float>(width);
    r.h = side / static_cast<float>(height);
    return r;
}

int StageTracker::usedCount() const {
    return static_cast<int>(std::count_if(std::begin(regions_), std::end(regions_),
                                          [](const StageRegion& r) { return r.used; }));
}

bool StageTracker::followed(const float box[4]) const {
    // Two looks at one person rarely give the same box: one half as large again still holds
    // the other's centre, while a neighbour's stays outside it.
    const auto grown = [](const float b[4], float out[4]) {
        const float dx = (b[2] - b[0]) * 0.25f, dy = (b[3] - b[1]) * 0.25f;
        out[0] = b[0] - dx;
        out[1] = b[1] - dy;
        out[2] = b[2] + dx;
        out[3] = b[3] + dy;
    };
    float mine[4];
    grown(box, mine);
    return std::any_of(std::begin(regions_), std::end(regions_), [&](const StageRegion& r) {
        float theirs[4];
        grown(r.box, theirs);
        return r.used && (holdsCentreOf(theirs, box) || holdsCentreOf(mine, r.box));
    });
}

void StageTracker::add(const float box[4], bool confirmed, int32_t width, int32_t height) {
    if (box[3] - box[1] >= kStageCloseUp || followed(box)) {
        return;
    }
    // A free slot, or the smallest person's when this one is larger: the largest people stay.
    int slot = -1;
    for (int i = 0; i < kStageMaxRegions; ++i) {
        if (!regions_[i].used) {
            slot = i;
            break;
        }
        if (slot < 0 || boxArea(regions_[i].box) < boxArea(regions_[slot].box)) {
            slot = i;
        }
    }
    if (regions_[slot].used && boxArea(regions_[slot].box) >= boxArea(box)) {
        return;
    }
    StageRegion& r = regions_[slot];
    r = StageRegion{};
    r.used = true;
    r.confirmed = confirmed;
    r.generation = nextGeneration_++;
    std::copy(box, box + 4, r.box);
    r.rect = regionForBox(box, width, height);
}

void StageTracker::wholeFrame(const float (*boxes)[4], int count, int32_t width, int32_t height) {
    closeUp_ = false;
    for (int i = 0; i < count; ++i) {
        if (boxes[i][3] - boxes[i][1] < kStageCloseUp) {
            continue;
        }
        // Someone who fills the frame: the whole frame is their region, and regions on parts of
        // them (a tile may have seen a hand or a helmet) go.
        closeUp_ = true;
        for (StageRegion& r : regions_) {
            if (r.used && holdsCentreOf(boxes[i], r.box)) {
                r = StageRegion{};
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const bool partOfCloseUp = std::any_of(boxes, boxes + count, [&](const float(&other)[4]) {
            return other[3] - other[1] >= kStageCloseUp && holdsCentreOf(other, boxes[i]);
        });
        if (!partOfCloseUp) {
            add(boxes[i], true, width, height);
        }
    }
    merge(width, height);
}

void StageTracker::tile(const float (*boxes)[4], int count, int32_t width, int32_t height) {
    for (Rejected& place : rejected_) {
        place.ttl = std::max(place.ttl - 1, 0);
    }
    if (closeUp_) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const bool rejected =
            std::any_of(std::begin(rejected_), std::end(rejected_), [&](const Rejected& place) {
                return place.ttl > 0 &&
                       (holdsCentreOf(place.box, boxes[i]) || holdsCentreOf(boxes[i], place.box));
            });
        if (!rejected) {
            add(boxes[i], false, width, height);
        }
    }
    merge(width, height);
}

void StageTracker::region(int slot, uint32_t generation, const float* box, bool sure, int32_t width,
                          int32_t height) {
    if (slot < 0 || slot >= kStageMaxRegions) {
        return;
    }
    StageRegion& r = regions_[slot];
    if (!r.used || r.generation != generation) {
        return;
    }
    // Somebody who now fills the frame is the whole frame's to follow.
    const bool found = box != nullptr && box[3] - box[1] < kStageCloseUp;
    const bool unconfirmable = found && !r.confirmed && !sure && ++r.tries >= kTriesToConfirm;
    if (!found || unconfirmable) {
        ++r.misses;
        if (!r.confirmed) {
            // A tile's find that its own analysis did not confirm: remembered as nobody.
            Rejected* oldest = std::min_element(
                std::begin(rejected_), std::end(rejected_),
                [](const Rejected& a, const Rejected& b) { return a.ttl < b.ttl; });
            std::copy(r.box, r.box + 4, oldest->box);
            oldest->ttl = kRejectedTileResults;
        }
        if (!r.confirmed || r.afterCut || r.misses >= kMissesToDrop || box != nullptr) {
            r = StageRegion{};
        }
        return;
    }
    r.confirmed = r.confirmed || sure;
    r.misses = 0;
    r.afterCut = false;
    std::copy(box, box + 4, r.box);
    const StageRect wanted = regionForBox(box, width, height);
    const float dx = (wanted.x + wanted.w / 2.0f) - (r.rect.x + r.rect.w / 2.0f);
    const float dy = (wanted.y + wanted.h / 2.0f) - (r.rect.y + r.rect.h / 2.0f);
    const float ratio = wanted.h / std::max(r.rect.h, 1e-6f);
    // Until confirmed, each analysis looks again, closer, at what the last one found.
    if (!r.confirmed || std::fabs(dx) > kJumpShare * r.rect.w ||
        std::fabs(dy) > kJumpShare * r.rect.h || ratio > kResizeRatio ||
        ratio < 1.0f / kResizeRatio) {
        r.rect = wanted;
        r.generation = nextGeneration_++;
    }
    merge(width, height);
}

void StageTracker::merge(int32_t width, int32_t height) {
    for (int a = 0; a < kStageMaxRegions; ++a) {
        for (int b = a + 1; b < kStageMaxRegions; ++b) {
            StageRegion& ra = regions_[a];
            StageRegion& rb = regions_[b];
            if (!ra.used || !rb.used ||
                !(holdsCentreOf(ra.box, rb.box) || holdsCentreOf(rb.box, ra.box))) {
                continue;
            }
            StageRegion& keep = boxArea(ra.box) >= boxArea(rb.box) ? ra : rb;
            StageRegion& lose = &keep == &ra ? rb : ra;
            keep.confirmed = keep.confirmed || lose.confirmed;
            keep.rect = regionForBox(keep.box, width, height);
            keep.generation = nextGeneration_++;
            lose = StageRegion{};
        }
    }
}

void StageTracker::cut() {
    for (StageRegion& r : regions_) {
        r.afterCut = r.used;
    }
}

void StageTracker::clear() {
    for (StageRegion& r : regions_) {
        r = StageRegion{};
    }
    for (Rejected& place : rejected_) {
        place = Rejected{};
    }
    closeUp_ = false;
}

StageSchedule::Turn StageSchedule::turn(int regions, bool scanTiles, int tileCount,
                                        int unconfirmed) const {
    Turn t;
    if (scanTiles && tileCount > 0 && step_ % 3 == 2) {
        t.kind = CaptureKind::kTile;
        t.index = static_cast<int>(tile_ % static_cast<uint32_t>(tileCount));
        return t;
    }
    if (unconfirmed >= 0 && unconfirmed < regions) {
        t.kind = CaptureKind::kRegion;
        t.index = unconfirmed;
        return t;
    }
    const auto n = static_cast<uint32_t>(std::max(regions, 0)) + 1;
    const uint32_t k = rotation_ % n;
    if (k > 0) {
        t.kind = CaptureKind::kRegion;
        t.index = static_cast<int>(k - 1);
    }
    return t;
}

void StageSchedule::handed(const Turn& turn) {
    ++step_;
    if (turn.kind == CaptureKind::kTile) {
        ++tile_;
    } else {
        ++rotation_;
    }
}

} // namespace fx
