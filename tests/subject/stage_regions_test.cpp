// Where the analysis of an effect that tracks people looks: the square around a person box, the
// tiles, the people the tracker keeps apart and merges, and the schedule's turns. Plain geometry
// and bookkeeping, no GL or network.
#include "fx/subject/stage_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace {

using fx::StageRect;

constexpr int32_t kW = 1280;
constexpr int32_t kH = 720;
constexpr float kPx = 1.0f / kH; // tolerance: a pixel of the frame height

// A box (uv) centred at (cx, bottom + h / 2) of w x h pixels, standing at bottom (pixels).
struct Box {
    float v[4];
};
Box pixelBox(float cx, float bottom, float w, float h, float fw = kW, float fh = kH) {
    return {{(cx - w / 2) / fw, bottom / fh, (cx + w / 2) / fw, (bottom + h) / fh}};
}

TEST(StageRegion, SquareAroundTheBoxShiftedInsideTheFrame) {
    struct Case {
        const char* name;
        Box box;
        float width, height;
        StageRect want; // in pixels
    };
    const Case cases[] = {
        // 1.6 x the larger side, centred on the box.
        {"centred", pixelBox(640, 200, 100, 200), kW, kH, {480, 140, 320, 320}},
        // Never smaller than the network's input.
        {"small person", pixelBox(640, 300, 30, 60), kW, kH, {512, 202, 256, 256}},
        // Shifted inside at the frame's edges, never cropped there.
        {"left edge", pixelBox(20, 0, 40, 200), kW, kH, {0, 0, 320, 320}},
        {"right edge", pixelBox(1270, 0, 40, 200), kW, kH, {960, 0, 320, 320}},
        {"top edge", pixelBox(640, 620, 60, 100), kW, kH, {512, 464, 256, 256}},
        // Larger than the frame: cropped to it.
        {"wider than a small frame",
         pixelBox(100, 0, 100, 150, 200, 300),
         200,
         300,
         {0, 0, 200, 256}},
        {"frame smaller than the input",
         pixelBox(50, 10, 20, 40, 100, 80),
         100,
         80,
         {0, 0, 100, 80}},
        // Someone 60 % of the frame height or more needs no zoom.
        {"close-up", pixelBox(640, 0, 300, 450), kW, kH, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StageRect r = fx::regionForBox(c.box.v, int32_t(c.width), int32_t(c.height));
        EXPECT_NEAR(r.x * c.width, c.want.x, 0.5f);
        EXPECT_NEAR(r.y * c.height, c.want.y, 0.5f);
        EXPECT_NEAR(r.w * c.width, c.want.w, 0.5f);
        EXPECT_NEAR(r.h * c.height, c.want.h, 0.5f);
        EXPECT_GE(r.x, 0.0f);
        EXPECT_GE(r.y, 0.0f);
        EXPECT_LE(r.x + r.w, 1.0f + 1e-6f);
        EXPECT_LE(r.y + r.h, 1.0f + 1e-6f);
    }
}

TEST(StageRegion, TilesCoverTheFrame) {
    for (const auto& [w, h, want] : {std::tuple{1280, 720, 6}, {720, 1280, 6}, {512, 512, 4}}) {
        const float fw = float(w), fh = float(h);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const int n = fx::stageTileCount(w, h);
        EXPECT_EQ(n, want);
        // Every pixel centre of a coarse grid lies in some tile; every tile is square in pixels.
        for (int y = 0; y < h; y += 16) {
            for (int x = 0; x < w; x += 16) {
                bool held = false;
                for (int i = 0; i < n; ++i) {
                    held = held || fx::stageTile(i, w, h).holds((float(x) + 0.5f) / fw,
                                                                (float(y) + 0.5f) / fh);
                }
                ASSERT_TRUE(held) << x << "," << y;
            }
        }
        for (int i = 0; i < n; ++i) {
            const StageRect t = fx::stageTile(i, w, h);
            EXPECT_NEAR(t.w * fw, t.h * fh, 0.5f);
            EXPECT_NEAR(t.h * fh, 0.7f * std::min(fw, fh), 0.5f);
        }
    }
}

// ---- the tracker ----------------------------------------------------------------------------

int usedCount(const fx::StageTracker& t) {
    return t.usedCount();
}

TEST(StageTracker, MergesOnlyWhenABoxHoldsTheOthersCentre) {
    fx::StageTracker t;
    // A band of three side by side, not overlapping: three regions.
    const Box band[3] = {pixelBox(300, 0, 200, 274), pixelBox(640, 0, 200, 274),
                         pixelBox(980, 0, 200, 274)};
    float boxes[3][4];
    for (int i = 0; i < 3; ++i) {
        std::copy(band[i].v, band[i].v + 4, boxes[i]);
    }
    t.wholeFrame(boxes, 3, kW, kH);
    EXPECT_EQ(usedCount(t), 3);
    EXPECT_FALSE(t.scanTiles()) << "three people followed: no tiles";

    // Two looks at one person: the second box holds the first's centre.
    fx::StageTracker one;
    const Box a = pixelBox(640, 0, 100, 200);
    const Box b = pixelBox(700, 20, 100, 200);
    float two[2][4];
    std::copy(a.v, a.v + 4, two[0]);
    std::copy(b.v, b.v + 4, two[1]);
    one.wholeFrame(two, 1, kW, kH);
    one.tile(two + 1, 1, kW, kH);
    EXPECT_EQ(usedCount(one), 1);
}

TEST(StageTracker, KeepsTheLargestPeople) {
    fx::StageTracker t;
    float boxes[4][4];
    const float heights[4] = {150, 260, 120, 200}; // px; the 120 px one is the smallest
    for (int i = 0; i < 4; ++i) {
        const Box b = pixelBox(160.0f + 300.0f * float(i), 0, 80, heights[i]);
        std::copy(b.v, b.v + 4, boxes[i]);
    }
    t.wholeFrame(boxes, 4, kW, kH);
    ASSERT_EQ(usedCount(t), 3);
    for (int s = 0; s < fx::kStageMaxRegions; ++s) {
        EXPECT_GT((t.at(s).box[3] - t.at(s).box[1]) * kH, 121.0f) << "slot " << s;
    }
}

TEST(StageTracker, FollowsMovesDropsTheGoneAndRemembersFalseFinds) {
    fx::StageTracker t;
    const Box start = pixelBox(640, 0, 100, 200);
    float boxes[1][4];
    std::copy(start.v, start.v + 4, boxes[0]);
    t.wholeFrame(boxes, 1, kW, kH);
    ASSERT_TRUE(t.at(0).used && t.at(0).confirmed);
    const uint32_t g0 = t.at(0).generation;

    // A small step keeps the region (and its filter state); a jump makes it afresh.
    const Box step = pixelBox(650, 0, 100, 200);
    t.region(0, g0, step.v, false, kW, kH);
    EXPECT_EQ(t.at(0).generation, g0);
    const Box jump = pixelBox(900, 0, 100, 200);
    t.region(0, g0, jump.v, false, kW, kH);
    const uint32_t g1 = t.at(0).generation;
    EXPECT_NE(g1, g0);
    EXPECT_NEAR(t.at(0).rect.x + t.at(0).rect.w / 2, 900.0f / kW, kPx);
    // A result of the region before it moved is ignored.
    t.region(0, g0, nullptr, false, kW, kH);
    EXPECT_EQ(t.at(0).misses, 0);

    // Gone for three of its analyses in a row: dropped.
    t.region(0, g1, nullptr, false, kW, kH);
    t.region(0, g1, nullptr, false, kW, kH);
    EXPECT_TRUE(t.at(0).used);
    t.region(0, g1, nullptr, false, kW, kH);
    EXPECT_FALSE(t.at(0).used);

    // After a cut, one analysis that finds nobody is enough; one that finds the person keeps it.
    for (const bool stays : {true, false}) {
        std::copy(start.v, start.v + 4, boxes[0]);
        t.wholeFrame(boxes, 1, kW, kH);
        const int s = t.at(0).used ? 0 : t.at(1).used ? 1 : 2;
        t.cut();
        t.region(s, t.at(s).generation, stays ? start.v : nullptr, false, kW, kH);
        EXPECT_EQ(t.at(s).used, stays);
        if (stays) {
            t.region(s, t.at(s).generation, nullptr, false, kW, kH);
            EXPECT_TRUE(t.at(s).used) << "a miss long after the cut is only a miss";
            t.clear();
        }
    }

    // A tile's find is unconfirmed; when its own analysis finds nobody it goes, and the next
    // tiles leave that place alone.
    const Box lamp = pixelBox(200, 0, 120, 100);
    std::copy(lamp.v, lamp.v + 4, boxes[0]);
    t.tile(boxes, 1, kW, kH);
    ASSERT_EQ(usedCount(t), 1);
    const int slot = t.at(0).used ? 0 : t.at(1).used ? 1 : 2;
    EXPECT_FALSE(t.at(slot).confirmed);
    t.region(slot, t.at(slot).generation, nullptr, false, kW, kH);
    EXPECT_EQ(usedCount(t), 0);
    t.tile(boxes, 1, kW, kH);
    EXPECT_EQ(usedCount(t), 0) << "a rejected place is proposed again at once";
}

TEST(StageTracker, UnsureFindsLookCloserThenGo) {
    fx::StageTracker t;
    const Box find = pixelBox(400, 0, 200, 150);
    float boxes[1][4];
    std::copy(find.v, find.v + 4, boxes[0]);
    t.tile(boxes, 1, kW, kH);
    const int slot = t.at(0).used ? 0 : t.at(1).used ? 1 : 2;
    // Unsure: the region moves onto what it found, still unconfirmed.
    const Box closer = pixelBox(380, 0, 60, 120);
    t.region(slot, t.at(slot).generation, closer.v, false, kW, kH);
    ASSERT_TRUE(t.at(slot).used);
    EXPECT_FALSE(t.at(slot).confirmed);
    EXPECT_NEAR(t.at(slot).rect.w * kW, 256.0f, 0.5f) << "the region fits the closer find";
    // Sure: confirmed.
    t.region(slot, t.at(slot).generation, closer.v, true, kW, kH);
    EXPECT_TRUE(t.at(slot).confirmed);

    // Never sure in three tries: gone.
    fx::StageTracker u;
    u.tile(boxes, 1, kW, kH);
    for (int i = 0; i < 3; ++i) {
        const int s = u.at(0).used ? 0 : u.at(1).used ? 1 : 2;
        if (!u.at(s).used) {
            break;
        }
        u.region(s, u.at(s).generation, closer.v, false, kW, kH);
    }
    EXPECT_EQ(u.usedCount(), 0);
}

TEST(StageTracker, ACloseUpIsTheWholeFramesAndStopsTheTiles) {
    fx::StageTracker t;
    const Box hand = pixelBox(600, 100, 80, 80);
    float boxes[2][4];
    std::copy(hand.v, hand.v + 4, boxes[0]);
    t.tile(boxes, 1, kW, kH);
    ASSERT_EQ(usedCount(t), 1);
    // The whole frame then sees someone filling it, the hand part of them.
    const Box closeUp = pixelBox(640, 0, 500, 700);
    std::copy(closeUp.v, closeUp.v + 4, boxes[0]);
    std::copy(hand.v, hand.v + 4, boxes[1]);
    t.wholeFrame(boxes, 2, kW, kH);
    EXPECT_EQ(usedCount(t), 0);
    EXPECT_FALSE(t.scanTiles());
    t.clear();
    EXPECT_TRUE(t.scanTiles());
}

TEST(StageTracker, TwoPeopleStayTwoUntilOneHoldsTheOthersCentreThenOneRegionHoldsBoth) {
    struct Case {
        const char* name;
        float secondX; // the second person's centre; the first stands at 560, both 120 x 274 px
        int regions;
    };
    const Case cases[] = {
        {"apart", 800, 2},
        // Boxes overlapping at the shoulders, neither holding the other's centre.
        {"shoulders overlap", 665, 2},
        {"one in front of the other", 600, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::StageTracker t;
        const Box a = pixelBox(560, 0, 120, 274);
        const Box b = pixelBox(c.secondX, 0, 120, 274);
        float boxes[2][4];
        std::copy(a.v, a.v + 4, boxes[0]);
        std::copy(b.v, b.v + 4, boxes[1]);
        t.wholeFrame(boxes, 2, kW, kH);
        // Each region's own analysis finds its person where they stand.
        for (int s = 0; s < fx::kStageMaxRegions; ++s) {
            if (t.at(s).used) {
                const bool first = t.at(s).box[0] < a.v[0] + kPx && t.at(s).box[2] < b.v[2] - kPx;
                t.region(s, t.at(s).generation, first ? a.v : b.v, true, kW, kH);
            }
        }
        ASSERT_EQ(usedCount(t), c.regions);
        if (c.regions == 1) {
            // One region around both, so that neither is cut off while they overlap.
            const int s = t.at(0).used ? 0 : t.at(1).used ? 1 : 2;
            for (const Box& person : {a, b}) {
                EXPECT_LE(t.at(s).rect.x, person.v[0]);
                EXPECT_GE(t.at(s).rect.x + t.at(s).rect.w, person.v[2]);
            }
        }
    }

    // Crossing: merged while one stands in front of the other, two again once they part.
    fx::StageTracker t;
    const Box a = pixelBox(560, 0, 120, 274);
    const Box front = pixelBox(600, 0, 120, 274);
    float boxes[2][4];
    std::copy(a.v, a.v + 4, boxes[0]);
    std::copy(front.v, front.v + 4, boxes[1]);
    t.wholeFrame(boxes, 2, kW, kH);
    ASSERT_EQ(usedCount(t), 1);
    const int s = t.at(0).used ? 0 : t.at(1).used ? 1 : 2;
    t.region(s, t.at(s).generation, a.v, true, kW, kH);
    const Box parted = pixelBox(800, 0, 120, 274);
    std::copy(parted.v, parted.v + 4, boxes[1]);
    t.wholeFrame(boxes, 2, kW, kH);
    EXPECT_EQ(usedCount(t), 2);
}

TEST(StageTracker, ARegionFollowsItsPersonAndKeepsItsGeneration) {
    fx::StageTracker t;
    const Box start = pixelBox(400, 0, 100, 200);
    float boxes[1][4];
    std::copy(start.v, start.v + 4, boxes[0]);
    t.wholeFrame(boxes, 1, kW, kH);
    const uint32_t generation = t.at(0).generation;
    const auto rectCentre = [&t] { return (t.at(0).rect.x + t.at(0).rect.w / 2) * kW; };
    // Walking at 8 px between analyses, for as far as a region is wide: the region looks where
    // they are now (within 8 % of its side, so that it keeps still while they do), and nothing
    // in flight for it is thrown away.
    float x = 400;
    const float side = t.at(0).rect.w * kW;
    for (int i = 0; i < 40; ++i) {
        x += 8;
        const Box walked = pixelBox(x, 0, 100, 200);
        t.region(0, generation, walked.v, false, kW, kH);
        ASSERT_EQ(t.at(0).generation, generation) << "step " << i;
        EXPECT_LE(std::fabs(rectCentre() - x), 0.08f * side + 0.5f) << "step " << i;
        EXPECT_NEAR(t.at(0).rect.w * kW, side, 0.5f) << "step " << i;
    }
    // Boxes drawn a little differently around somebody standing still: the square keeps still.
    const float still = rectCentre();
    for (const float dx : {6.0f, -6.0f, 10.0f, 0.0f}) {
        const Box jitter = pixelBox(x + dx, 0, 100 + dx, 200 - dx);
        t.region(0, generation, jitter.v, false, kW, kH);
        EXPECT_FLOAT_EQ(rectCentre(), still);
    }
    const Box settled = pixelBox(x, 0, 100, 200);
    t.region(0, generation, settled.v, false, kW, kH);

    // The whole frame sees them too, coarser, its boxes apart from their own analysis's: its own
    // difference between two looks moves the region, less what their own analysis moved them
    // meanwhile. A part of them or a box around two people does not.
    struct Case {
        const char* name;
        Box first, second; // the whole frame's two looks
        float ownStep;     // px their own analysis moved them between the two
        float want;        // the centre of their box, px
    };
    const Case cases[] = {
        {"still", pixelBox(x - 20, 0, 80, 170), pixelBox(x - 20, 0, 80, 170), 0, x},
        {"walked on", pixelBox(x - 20, 0, 80, 170), pixelBox(x - 8, 0, 80, 170), 0, x + 12},
        {"walked on, partly seen by their own analysis", pixelBox(x - 20, 0, 80, 170),
         pixelBox(x - 4, 0, 80, 170), 10, x + 16},
        {"a part of them", pixelBox(x - 20, 0, 80, 170), pixelBox(x + 40, 100, 40, 60), 0, x},
        {"them and a neighbour", pixelBox(x - 20, 0, 80, 170), pixelBox(x + 60, 0, 220, 200), 0, x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::StageTracker u = t;
        std::copy(c.first.v, c.first.v + 4, boxes[0]);
        u.wholeFrame(boxes, 1, kW, kH);
        const auto boxCentre = [&u] { return (u.at(0).box[0] + u.at(0).box[2]) / 2 * kW; };
        EXPECT_NEAR(boxCentre(), x, 0.5f) << "one look";
        const Box own = pixelBox(x + c.ownStep, 0, 100, 200);
        u.region(0, generation, own.v, false, kW, kH);
        std::copy(c.second.v, c.second.v + 4, boxes[0]);
        u.wholeFrame(boxes, 1, kW, kH);
        EXPECT_EQ(u.at(0).generation, generation);
        EXPECT_NEAR(boxCentre(), c.want, 0.5f);
        EXPECT_NEAR((u.at(0).box[3] - u.at(0).box[1]) * kH, 200.0f, 0.5f)
            << "their size stays their own analysis's";
    }
}

TEST(StageTracker, APersonWhoWalksOutAtTheSideIsLeaving) {
    struct Case {
        const char* name;
        float from, to; // the person's centre, px: the last two analyses
        bool leaving;
    };
    const Case cases[] = {
        {"out at the left", 70, 40, true},      {"out at the right", 1210, 1240, true},
        {"in from the left", 40, 70, false},    {"standing at the edge", 40, 40, false},
        {"walking mid-frame", 600, 570, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::StageTracker t;
        const Box from = pixelBox(c.from, 0, 100, 200);
        float boxes[1][4];
        std::copy(from.v, from.v + 4, boxes[0]);
        t.wholeFrame(boxes, 1, kW, kH);
        const Box to = pixelBox(c.to, 0, 100, 200);
        t.region(0, t.at(0).generation, to.v, true, kW, kH);
        EXPECT_EQ(t.at(0).leaving, c.leaving);
    }
}

// ---- the schedule ---------------------------------------------------------------------------

TEST(StageSchedule, EveryRegionAndTileGetsItsTurn) {
    fx::StageSchedule s;
    // Two regions, tiles looking: over 18 handed captures the whole frame and each region have
    // turns, tiles every third and each of the six once.
    std::map<std::pair<int, int>, int> turns;
    int tilesInARow = 0;
    for (int i = 0; i < 18; ++i) {
        const fx::StageSchedule::Turn t = s.turn(2, true, 6);
        // Not handed: the same turn again.
        const fx::StageSchedule::Turn again = s.turn(2, true, 6);
        EXPECT_EQ(static_cast<int>(again.kind), static_cast<int>(t.kind));
        EXPECT_EQ(again.index, t.index);
        ++turns[{static_cast<int>(t.kind), t.index}];
        tilesInARow = t.kind == fx::CaptureKind::kTile ? tilesInARow + 1 : 0;
        EXPECT_LE(tilesInARow, 1);
        s.handed(t);
    }
    const int whole = static_cast<int>(fx::CaptureKind::kWholeFrame);
    const int region = static_cast<int>(fx::CaptureKind::kRegion);
    const int tile = static_cast<int>(fx::CaptureKind::kTile);
    EXPECT_EQ((turns[{whole, 0}]), 4);
    EXPECT_EQ((turns[{region, 0}]), 4);
    EXPECT_EQ((turns[{region, 1}]), 4);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ((turns[{tile, k}]), 1) << "tile " << k;
    }
    // A region a tile proposed takes every turn but the tiles' until it is confirmed.
    s.reset();
    for (int i = 0; i < 6; ++i) {
        const fx::StageSchedule::Turn t = s.turn(3, true, 6, 2);
        EXPECT_EQ(t.kind, i % 3 == 2 ? fx::CaptureKind::kTile : fx::CaptureKind::kRegion) << i;
        EXPECT_EQ(t.index, i % 3 == 2 ? i / 3 : 2) << i;
        s.handed(t);
    }
    // Without tiles the whole frame and the regions take every turn.
    s.reset();
    std::set<int> seen;
    for (int i = 0; i < 3; ++i) {
        const fx::StageSchedule::Turn t = s.turn(2, false, 6);
        EXPECT_NE(t.kind, fx::CaptureKind::kTile);
        seen.insert(t.kind == fx::CaptureKind::kWholeFrame ? -1 : t.index);
        s.handed(t);
    }
    EXPECT_EQ(seen, (std::set<int>{-1, 0, 1}));
}

} // namespace
