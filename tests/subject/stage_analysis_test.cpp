// The worker's side of tracking people without a network: the person boxes of a mask, and the
// mask composed from the whole frame's result and the regions' own, on which the numbers every
// effect receives are measured.
#include "fx/subject/stage_analysis.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A W x H mask, top row first, with value v in columns x0..x1-1 of rows y0..y1-1.
void fill(std::vector<float>& mask, int32_t w, int x0, int y0, int x1, int y1, float v) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            mask[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    }
}

TEST(StagePersonBoxes, LargestFirstInUvWithTheirSureness) {
    constexpr int32_t w = 64, h = 32;
    std::vector<float> mask(size_t(w * h), 0.0f);
    fill(mask, w, 4, 8, 12, 32, 0.9f);   // 8 x 24 = 192 px, touching the bottom
    fill(mask, w, 40, 0, 60, 16, 0.6f);  // 20 x 16 = 320 px, touching the top
    fill(mask, w, 30, 20, 32, 22, 1.0f); // 4 px: noise
    fill(mask, w, 20, 4, 24, 6, 0.49f);  // below the person threshold
    std::vector<int32_t> labels, stack;
    fx::PersonBox boxes[3];
    const int n = fx::personBoxes(mask, w, h, 5, boxes, 3, labels, stack);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(boxes[0].count, 320);
    EXPECT_NEAR(boxes[0].meanProbability, 0.6f, 1e-5f);
    const float top[4] = {40.0f / w, 1.0f - 16.0f / h, 60.0f / w, 1.0f};
    const float bottom[4] = {4.0f / w, 0.0f, 12.0f / w, 1.0f - 8.0f / h};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(boxes[0].box[i], top[i]) << i;
        EXPECT_FLOAT_EQ(boxes[1].box[i], bottom[i]) << i;
    }
    EXPECT_EQ(boxes[1].count, 192);
    // Room for one: the largest.
    EXPECT_EQ(fx::personBoxes(mask, w, h, 5, boxes, 1, labels, stack), 1);
    EXPECT_EQ(boxes[0].count, 320);
}

TEST(StageComposedMask, RegionsReplaceTheWholeFrameInsideThemWithoutASeam) {
    constexpr int32_t side = 16; // the regions' masks
    constexpr int32_t w = 256, h = 256;
    // Region A: x 0.25..0.75, y 0.5..1.0 (it meets the frame's top edge), its mask 1 in its left
    // half and 0 in its right half. Region B overlaps A's right half, its mask 0.8 everywhere.
    std::vector<float> a(size_t(side * side), 0.0f);
    fill(a, side, 0, 0, side / 2, side, 1.0f);
    const std::vector<float> b(size_t(side * side), 0.8f);
    const fx::StageRect rects[2] = {{0.25f, 0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.3f, 0.3f}};
    const float* masks[2] = {a.data(), b.data()};
    const float whole = 0.3f;
    const auto at = [&](int x, int row, int count = 2) {
        return fx::composedValue(whole, x, row, w, h, rects, masks, count, side);
    };
    // Outside every region: the whole frame's value.
    EXPECT_FLOAT_EQ(at(2, 2), whole);
    EXPECT_FLOAT_EQ(at(160, 240), whole);
    // Inside A, away from its borders: A's own mask, at its place and scale (A's left half is
    // frame columns 64..127, its right half 128..191).
    EXPECT_NEAR(at(96, 64, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(at(144, 64, 1), 0.0f, 1e-5f);
    // The mask's edge (bilinear between its texels) crosses 0.5 between columns 127 and 128.
    EXPECT_GT(at(127, 64, 1), 0.5f);
    EXPECT_LT(at(128, 64, 1), 0.5f);
    // At A's top row the frame's edge needs no blend; at its lower border, inside the frame, the
    // change from the whole frame's value to A's is spread over 8 % of A (10 rows here) in
    // steps far below the 0.7 a seam would show.
    EXPECT_NEAR(at(96, 0, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(at(96, 128, 1), whole, 1e-6f);
    for (int row = 127; row > 112; --row) {
        EXPECT_LT(at(96, row, 1) - at(96, row + 1, 1), 0.12f) << "row " << row;
        EXPECT_GE(at(96, row, 1), at(96, row + 1, 1)) << "row " << row;
    }
    // Where A and B overlap, the larger of the two.
    EXPECT_NEAR(at(176, 80), 0.8f, 1e-5f);
}

} // namespace

namespace {

TEST(StageAnalysis, APersonWhoMovesShowsNoHoleWhileTheirRegionCatchesUp) {
    constexpr int32_t w = 256, h = 144, side = fx::kStageRegionSide;
    // The whole frame sees a person 40 % of the frame tall in the middle: a region follows them.
    std::vector<float> whole(size_t(w * h), 0.0f);
    fill(whole, w, 120, 86, 136, 144, 1.0f);
    const std::vector<float> rgb(size_t(w * h * 3), 0.5f);
    fx::StageAnalysis stage;
    fx::SubjectInfo info;
    stage.wholeFrame(whole, rgb, w, h, 0, 1280, 720, info);
    ASSERT_TRUE(stage.tracker().at(0).used);
    const fx::StageRegion first = stage.tracker().at(0);
    EXPECT_TRUE(stage.regionMask(0).empty()) << "no mask before the region's own analysis";

    // The region's analysis finds them where the whole frame did: its mask is shown.
    std::vector<float> own(size_t(side * side), 0.0f);
    fill(own, side, 104, 48, 152, 256, 0.99f);
    ASSERT_TRUE(stage.square(fx::CaptureKind::kRegion, 0, first.generation, first.rect, own, 1280,
                             720, info));
    ASSERT_FALSE(stage.regionMask(0).empty());
    EXPECT_TRUE(info.hasPerson);

    // Next they are found crouching, half as tall: the region is made again around them, and
    // until its next analysis the last mask stays shown where it was made.
    std::vector<float> moved(size_t(side * side), 0.0f);
    fill(moved, side, 110, 160, 150, 256, 0.99f);
    const fx::StageRegion before = stage.tracker().at(0);
    stage.square(fx::CaptureKind::kRegion, 0, before.generation, before.rect, moved, 1280, 720,
                 info);
    EXPECT_NE(stage.tracker().at(0).generation, before.generation);
    EXPECT_FALSE(stage.regionMask(0).empty());
    EXPECT_FLOAT_EQ(stage.regionMaskRect(0).x, before.rect.x);

    // Forgetting the people takes the masks too.
    stage.clear();
    EXPECT_TRUE(stage.regionMask(0).empty());
}

} // namespace

namespace {

constexpr int32_t kFrameW = 1280, kFrameH = 720;
constexpr int32_t kSide = fx::kStageRegionSide;

// A frame-uv box of w x h frame pixels whose bottom-left corner is at (x, y) pixels.
struct UvBox {
    float v[4];
};
UvBox frameBox(float x, float y, float w, float h) {
    return {{x / kFrameW, y / kFrameH, (x + w) / kFrameW, (y + h) / kFrameH}};
}

// The region's capture of rect as the square network sees it: value inside each box.
std::vector<float> squareOf(const fx::StageRect& rect, const std::vector<UvBox>& boxes,
                            float value) {
    std::vector<float> mask(size_t(kSide * kSide), 0.0f);
    for (int row = 0; row < kSide; ++row) {
        const float v = rect.y + (1.0f - (float(row) + 0.5f) / kSide) * rect.h;
        for (int x = 0; x < kSide; ++x) {
            const float u = rect.x + (float(x) + 0.5f) / kSide * rect.w;
            for (const UvBox& b : boxes) {
                if (u >= b.v[0] && u < b.v[2] && v >= b.v[1] && v < b.v[3]) {
                    mask[size_t(row * kSide + x)] = value;
                }
            }
        }
    }
    return mask;
}

// The shown region mask of slot at frame uv (u, v): 0 outside it or when none is shown.
float shownAt(const fx::StageAnalysis& stage, int slot, float u, float v) {
    const std::span<const float> mask = stage.regionMask(slot);
    const fx::StageRect& r = stage.regionMaskRect(slot);
    if (mask.empty() || !r.holds(u, v)) {
        return 0.0f;
    }
    const int x = std::min(int((u - r.x) / r.w * kSide), kSide - 1);
    const int row = std::min(int((1.0f - (v - r.y) / r.h) * kSide), kSide - 1);
    return mask[size_t(row * kSide + x)];
}

// A stage whose whole frame (256 x 144, plain grey) saw one person of box, and whose region
// then found them there: slot 0 follows them, its mask shown.
struct Followed {
    fx::StageAnalysis stage;
    fx::SubjectInfo info;
    std::vector<float> rgb = std::vector<float>(size_t(256 * 144 * 3), 0.5f);

    explicit Followed(const UvBox& person) {
        std::vector<float> whole(size_t(256 * 144), 0.0f);
        fill(whole, 256, int(person.v[0] * 256), int((1.0f - person.v[3]) * 144),
             int(person.v[2] * 256), int((1.0f - person.v[1]) * 144), 1.0f);
        stage.wholeFrame(whole, rgb, 256, 144, 0, kFrameW, kFrameH, info);
        analyse(squareOf(rect(), {person}, 0.99f));
        // From here on the whole frame is too coarse to see them: only the region does.
        std::fill(whole.begin(), whole.end(), 0.0f);
        stage.wholeFrame(whole, rgb, 256, 144, 0, kFrameW, kFrameH, info);
    }
    fx::StageRect rect() const { return stage.tracker().at(0).rect; }
    void analyse(const std::vector<float>& mask, const fx::StageRect* capturedAt = nullptr) {
        const fx::StageRegion& r = stage.tracker().at(0);
        stage.square(fx::CaptureKind::kRegion, 0, r.generation, capturedAt ? *capturedAt : r.rect,
                     mask, kFrameW, kFrameH, info);
    }
};

TEST(StageAnalysis, AFoundPersonIsHeldThroughMissesUntilTheyAgree) {
    struct Case {
        const char* name;
        float x;         // the person's left edge, px; 60 x 180 px standing on the bottom edge
        float lastStep;  // px moved in their last analysis before the misses
        float missValue; // of the analyses that miss them
        bool heldMeanwhile;
    };
    const Case cases[] = {
        {"empty analyses", 600, 0, 0.0f, true},
        {"unsure analyses (a dark frame, a turn)", 600, 0, 0.3f, true},
        {"walking out at the left", 2, -6, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Followed f(frameBox(c.x - c.lastStep, 0, 60, 180));
        const UvBox last = frameBox(c.x, 0, 60, 180);
        f.analyse(squareOf(f.rect(), {last}, 0.99f));
        ASSERT_FALSE(f.stage.regionMask(0).empty());
        const float u = (c.x + 30) / kFrameW, v = 90.0f / kFrameH;
        for (int miss = 1; miss <= 3; ++miss) {
            f.analyse(squareOf(f.rect(), {last}, c.missValue));
            const bool dropped = miss == 3;
            EXPECT_EQ(f.stage.tracker().at(0).used, !dropped) << "miss " << miss;
            const bool shown = !dropped && c.heldMeanwhile;
            EXPECT_EQ(shownAt(f.stage, 0, u, v) >= 0.5f, shown) << "miss " << miss;
            EXPECT_EQ(f.info.hasPerson, shown) << "miss " << miss;
        }
    }
}

TEST(StageAnalysis, ACutIsAPictureThatChangedMoreThanMotionChangesIt) {
    for (const auto& [lumaStep, kept] : {std::pair{0.1f, true}, std::pair{0.2f, false}}) {
        SCOPED_TRACE(lumaStep);
        Followed f(frameBox(600, 0, 60, 180));
        // The next whole frame differs by a mean luma of lumaStep; then the region misses once.
        std::vector<float> brighter(f.rgb.size(), 0.5f + lumaStep);
        const std::vector<float> nobody(size_t(256 * 144), 0.0f);
        f.stage.wholeFrame(nobody, brighter, 256, 144, 0, kFrameW, kFrameH, f.info);
        EXPECT_EQ(f.stage.regionMask(0).empty(), !kept) << "no mask shown across a cut";
        f.analyse(std::vector<float>(size_t(kSide * kSide), 0.0f));
        EXPECT_EQ(f.stage.tracker().at(0).used, kept);
    }
}

TEST(StageAnalysis, AMovingPersonsMaskFollowsThemAndLeavesNothingWhereTheyWere) {
    Followed f(frameBox(400, 0, 60, 180));
    const uint32_t generation = f.stage.tracker().at(0).generation;
    float x = 400;
    fx::StageRect previous = f.rect();
    for (int i = 0; i < 12; ++i) {
        x += 8;
        const UvBox now = frameBox(x, 0, 60, 180);
        // Every other analysis was captured at the region's rectangle of the one before: it
        // still counts, mapped by its own rectangle.
        const fx::StageRect capturedAt = i % 2 == 1 ? previous : f.rect();
        previous = f.rect();
        f.analyse(squareOf(capturedAt, {now}, 0.99f), &capturedAt);
        ASSERT_EQ(f.stage.tracker().at(0).generation, generation) << i;
        // Inside their box the mask is theirs; a few pixels behind them nothing is left.
        const float v = 90.0f / kFrameH;
        EXPECT_GE(shownAt(f.stage, 0, (x + 4) / kFrameW, v), 0.5f) << i;
        EXPECT_GE(shownAt(f.stage, 0, (x + 56) / kFrameW, v), 0.5f) << i;
        EXPECT_LT(shownAt(f.stage, 0, (x - 4) / kFrameW, v), 0.5f) << i;
    }
    EXPECT_NEAR((f.stage.tracker().at(0).box[0]) * kFrameW, x, 0.5f);
}

TEST(StageAnalysis, APartTheNetworkIsUnsureOfDoesNotFlashOnAStillPicture) {
    // A helmet held out beside them, touching them, that every other analysis misses: shown
    // throughout once seen. Missed twice in a row, it goes.
    const UvBox person = frameBox(600, 0, 60, 180);
    const UvBox helmet = frameBox(660, 90, 30, 30);
    Followed f(person);
    const float u = 675.0f / kFrameW, v = 105.0f / kFrameH;
    for (int i = 0; i < 6; ++i) {
        f.analyse(i % 2 == 0 ? squareOf(f.rect(), {person, helmet}, 0.95f)
                             : squareOf(f.rect(), {person}, 0.95f));
        EXPECT_GE(shownAt(f.stage, 0, u, v), 0.5f) << "analysis " << i;
    }
    f.analyse(squareOf(f.rect(), {person}, 0.95f));
    EXPECT_LT(shownAt(f.stage, 0, u, v), 0.5f);
}

TEST(StageAnalysis, TwoPeopleWhoCrossShowNoHoleWhileTheirRegionsAreMerged) {
    // Two people the whole frame saw, each found by their own region.
    const UvBox a = frameBox(500, 0, 60, 180);
    const UvBox b = frameBox(760, 0, 60, 180);
    std::vector<float> whole(size_t(256 * 144), 0.0f);
    for (const UvBox& p : {a, b}) {
        fill(whole, 256, int(p.v[0] * 256), int((1.0f - p.v[3]) * 144), int(p.v[2] * 256), 144,
             1.0f);
    }
    const std::vector<float> rgb(size_t(256 * 144 * 3), 0.5f);
    fx::StageAnalysis stage;
    fx::SubjectInfo info;
    stage.wholeFrame(whole, rgb, 256, 144, 0, kFrameW, kFrameH, info);
    ASSERT_EQ(stage.tracker().usedCount(), 2);
    const auto slotOf = [&stage](const UvBox& p) {
        for (int s = 0; s < fx::kStageMaxRegions; ++s) {
            if (stage.tracker().at(s).used && stage.tracker().at(s).box[0] < p.v[2] &&
                p.v[0] < stage.tracker().at(s).box[2]) {
                return s;
            }
        }
        return -1;
    };
    const auto analyse = [&](int slot, const UvBox& p) {
        const fx::StageRegion& r = stage.tracker().at(slot);
        stage.square(fx::CaptureKind::kRegion, slot, r.generation, r.rect,
                     squareOf(r.rect, {p}, 0.99f), kFrameW, kFrameH, info);
    };
    const int slotB = slotOf(b);
    analyse(slotOf(a), a);
    analyse(slotB, b);
    // The whole frame no longer sees them (too small); b walks in front of a: one region.
    std::fill(whole.begin(), whole.end(), 0.0f);
    stage.wholeFrame(whole, rgb, 256, 144, 0, kFrameW, kFrameH, info);
    for (float x = 720; x >= 560; x -= 40) {
        analyse(slotB, frameBox(x, 0, 60, 180));
        ASSERT_EQ(stage.tracker().usedCount(), 2) << x;
    }
    analyse(slotB, frameBox(515, 0, 60, 180));
    ASSERT_EQ(stage.tracker().usedCount(), 1);
    // Both are shown, up to b's far edge, until the merged region's own analysis.
    const float v = 90.0f / kFrameH;
    for (const float x : {505.0f, 545.0f, 570.0f}) {
        float shown = 0.0f;
        for (int s = 0; s < fx::kStageMaxRegions; ++s) {
            shown = std::max(shown, shownAt(stage, s, x / kFrameW, v));
        }
        EXPECT_GE(shown, 0.5f) << "x " << x;
    }
    EXPECT_TRUE(info.hasPerson);
}

TEST(StageAnalysis, ATilesFindIsConfirmedByAPersonsOutlineInItsOwnRegion) {
    // A person's outline, w x h px, its left edge at x: a head on a torso on two legs.
    const auto person = [](float x, float scale) {
        return std::vector<UvBox>{frameBox(x + 23 * scale, 160 * scale, 24 * scale, 40 * scale),
                                  frameBox(x, 100 * scale, 70 * scale, 60 * scale),
                                  frameBox(x + 10 * scale, 0, 16 * scale, 100 * scale),
                                  frameBox(x + 44 * scale, 0, 16 * scale, 100 * scale)};
    };
    struct Case {
        const char* name;
        std::vector<UvBox> find; // what the tile and the region see
        float value;
        bool confirmed;
    };
    const Case cases[] = {
        {"a person", person(200, 1.0f), 0.97f, true},
        {"a person the network is less sure of", person(200, 1.0f), 0.9f, true},
        {"a person-shaped blur it is unsure of", person(200, 1.0f), 0.8f, false},
        {"a person too small to follow", person(200, 0.4f), 0.97f, false},
        {"a column", {frameBox(200, 0, 30, 250)}, 0.99f, false},
        {"a panel", {frameBox(200, 0, 100, 150)}, 0.99f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::StageAnalysis stage;
        fx::SubjectInfo info;
        const fx::StageRect tile = fx::stageTile(0, kFrameW, kFrameH);
        stage.square(fx::CaptureKind::kTile, -1, 0, tile, squareOf(tile, c.find, c.value), kFrameW,
                     kFrameH, info);
        ASSERT_EQ(stage.tracker().usedCount(), 1);
        const fx::StageRegion& r = stage.tracker().at(0);
        ASSERT_FALSE(r.confirmed);
        stage.square(fx::CaptureKind::kRegion, 0, r.generation, r.rect,
                     squareOf(r.rect, c.find, c.value), kFrameW, kFrameH, info);
        EXPECT_EQ(stage.tracker().at(0).used && stage.tracker().at(0).confirmed, c.confirmed);
    }
}

TEST(StagePieces, KeepsWhatBelongsToThePersonAndDropsWhatStandsApart) {
    constexpr int32_t side = 16;
    // The piece the region's person was found as: columns 3..6, rows 10..15 (their legs). The
    // middle of the box the region follows them in: columns 3..6, rows 5..12.
    const int32_t core[4] = {3, 5, 7, 13};
    struct Piece {
        int x0, y0, x1, y1;
    };
    struct Case {
        const char* name;
        Piece piece; // another piece of the mask
        Piece seen;  // what the whole frame or the last mask saw there (empty: nothing)
        bool pieceKept;
    };
    const Case cases[] = {
        {"a detached column", {11, 0, 13, 16}, {}, false},
        {"a column the last mask held", {11, 0, 13, 16}, {11, 0, 13, 16}, true},
        {"an object they hold, touching them", {7, 11, 10, 13}, {}, true},
        {"their upper body, apart from their legs", {3, 3, 7, 9}, {}, true},
        {"a lamp above them", {4, 0, 6, 3}, {}, false},
        {"somebody beside them the whole frame saw", {10, 4, 14, 16}, {10, 2, 15, 16}, true},
        {"somebody beside them nobody else saw", {10, 4, 14, 16}, {}, false},
        {"... of whom a sliver was seen", {10, 4, 14, 16}, {10, 4, 14, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> mask(size_t(side * side), 0.0f);
        fill(mask, side, 3, 10, 7, 16, 0.9f);
        fill(mask, side, c.piece.x0, c.piece.y0, c.piece.x1, c.piece.y1, 0.8f);
        std::vector<float> seen(size_t(side * side), 0.0f);
        fill(seen, side, c.seen.x0, c.seen.y0, c.seen.x1, c.seen.y1, 1.0f);
        std::vector<int32_t> labels, stack;
        fx::PersonBox boxes[3];
        fx::personBoxes(mask, side, side, 0, boxes, 3, labels, stack);
        const int32_t person = labels[size_t(14 * side + 4)];
        std::vector<uint8_t> keep;
        std::vector<int32_t> seenCount, count;
        fx::keepPersonPieces(mask, side, labels, person, core, seen, keep, seenCount, count);
        EXPECT_FLOAT_EQ(mask[size_t(14 * side + 4)], 0.9f) << "the person stays";
        const bool kept = mask[size_t(c.piece.y0 * side + c.piece.x1 - 1)] > 0.5f;
        EXPECT_EQ(kept, c.pieceKept);
    }
}

} // namespace
