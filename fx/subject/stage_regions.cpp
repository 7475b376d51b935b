#include "fx/subject/stage_regions.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace fx {

namespace {

constexpr float kTileShare = 0.7f; // tile side / the frame's shorter side
// A region follows its person step by step and keeps its state; a person whose square moves by
// more than this share of its side between two analyses, or changes size by more than
// kResizeRatio, is looked at afresh.
constexpr float kJumpShare = 0.2f;
constexpr float kResizeRatio = 1.25f;
// A person whose box moved less than this share of their square's side keeps the square where
// it is: the boxes the network draws around somebody standing still differ from look to look.
constexpr float kFollowShare = 0.08f;
// A whole-frame box is a followed person seen whole when its sides are within this ratio of the
// person's own box: a part of them or two people together is not.
constexpr float kWholeSeenRatio = 1.5f;
constexpr float kSideEdge = 0.01f; // of the frame width: a box this near a side edge touches it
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

bool boxesOverlap(const float a[4], const float b[4]) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

bool withinRatio(float a, float b, float ratio) {
    return a > 0.0f && b > 0.0f && a <= b * ratio && b <= a * ratio;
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
    // A followed person the whole frame sees whole: their region moves along, so that its next
    // capture looks where they are now. The whole frame's boxes are coarser and sit apart from
    // their own analysis's, so only the whole frame's own difference between two looks counts,
    // less what their own analyses moved them meanwhile; a move as large as a jump is left to
    // their own analysis.
    for (StageRegion& r : regions_) {
        if (!r.used || !r.confirmed || r.afterCut) {
            continue;
        }
        const float cx = (r.box[0] + r.box[2]) / 2.0f, cy = (r.box[1] + r.box[3]) / 2.0f;
        const float* seen = nullptr;
        float best = 0.0f;
        for (int i = 0; i < count; ++i) {
            const float* b = boxes[i];
            if (!boxesOverlap(b, r.box) ||
                !withinRatio(b[2] - b[0], r.box[2] - r.box[0], kWholeSeenRatio) ||
                !withinRatio(b[3] - b[1], r.box[3] - r.box[1], kWholeSeenRatio)) {
                continue;
            }
            const float dx = (b[0] + b[2]) / 2.0f - cx, dy = (b[1] + b[3]) / 2.0f - cy;
            if (seen == nullptr || dx * dx + dy * dy < best) {
                seen = b;
                best = dx * dx + dy * dy;
            }
        }
        if (seen == nullptr) {
            r.seenWhole = false;
            continue;
        }
        const float centre[2] = {(seen[0] + seen[2]) / 2.0f, (seen[1] + seen[3]) / 2.0f};
        if (r.seenWhole) {
            const float dx = centre[0] - r.wholeCentre[0] - r.movedSince[0];
            const float dy = centre[1] - r.wholeCentre[1] - r.movedSince[1];
            if (std::fabs(dx) <= kJumpShare * r.rect.w && std::fabs(dy) <= kJumpShare * r.rect.h) {
                const float moved[4] = {r.box[0] + dx, r.box[1] + dy, r.box[2] + dx, r.box[3] + dy};
                follow(r, moved, width, height);
            }
        }
        r.seenWhole = true;
        std::copy(centre, centre + 2, r.wholeCentre);
        r.movedSince[0] = r.movedSince[1] = 0.0f;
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
    const bool wasConfirmed = r.confirmed;
    r.confirmed = r.confirmed || sure;
    r.misses = 0;
    r.afterCut = false;
    if (wasConfirmed || r.confirmed) {
        follow(r, box, width, height);
    } else {
        // Until confirmed, each analysis looks again, closer, at what the last one found.
        std::copy(box, box + 4, r.box);
        r.rect = regionForBox(box, width, height);
        r.generation = nextGeneration_++;
    }
    merge(width, height);
}

void StageTracker::follow(StageRegion& r, const float box[4], int32_t width, int32_t height) {
    const float was = (r.box[0] + r.box[2]) / 2.0f;
    const float now = (box[0] + box[2]) / 2.0f;
    r.leaving = (box[0] <= kSideEdge && now < was) || (box[2] >= 1.0f - kSideEdge && now > was);
    r.movedSince[0] += now - was;
    r.movedSince[1] += (box[1] + box[3]) / 2.0f - (r.box[1] + r.box[3]) / 2.0f;
    std::copy(box, box + 4, r.box);
    const StageRect wanted = regionForBox(box, width, height);
    const float dx = (wanted.x + wanted.w / 2.0f) - (r.rect.x + r.rect.w / 2.0f);
    const float dy = (wanted.y + wanted.h / 2.0f) - (r.rect.y + r.rect.h / 2.0f);
    const float ratio = wanted.h / std::max(r.rect.h, 1e-6f);
    if (std::fabs(dx) > kJumpShare * r.rect.w || std::fabs(dy) > kJumpShare * r.rect.h ||
        ratio > kResizeRatio || ratio < 1.0f / kResizeRatio) {
        r.generation = nextGeneration_++;
        r.rect = wanted;
    } else if (std::fabs(dx) > kFollowShare * r.rect.w || std::fabs(dy) > kFollowShare * r.rect.h) {
        // The same square, moved onto them: what the network is shown changes only as much as
        // they moved, not with every box it draws around them.
        const float side =
            std::max(r.rect.w * static_cast<float>(width), r.rect.h * static_cast<float>(height));
        placeSide((box[0] + box[2]) / 2.0f * static_cast<float>(width), side, width, r.rect.x,
                  r.rect.w);
        placeSide((box[1] + box[3]) / 2.0f * static_cast<float>(height), side, height, r.rect.y,
                  r.rect.h);
    }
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
            for (int i = 0; i < 2; ++i) {
                keep.box[i] = std::min(keep.box[i], lose.box[i]);
                keep.box[i + 2] = std::max(keep.box[i + 2], lose.box[i + 2]);
            }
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
