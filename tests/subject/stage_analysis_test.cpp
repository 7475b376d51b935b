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
