// The person and face measurements on small synthetic masks and pictures, against values worked
// out by hand from the rules of the measurements.
#include "fx/subject/subject_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Float arithmetic of the measurements against the hand-worked decimals.
constexpr float kTolerance = 1e-6f;

// A mask drawn as text, top row first: '#' person (1.0), '.' background (0.0).
struct Drawing {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> mask;
};

Drawing draw(std::initializer_list<const char*> rows) {
    Drawing d;
    for (const char* row : rows) {
        const std::string line(row);
        d.width = static_cast<int32_t>(line.size());
        ++d.height;
        for (char c : line)
            d.mask.push_back(c == '#' ? 1.0f : 0.0f);
    }
    return d;
}

// W x H mask with the given pixels set, and a grey picture.
struct Frame {
    int32_t width;
    int32_t height;
    std::vector<float> mask;
    std::vector<float> rgb;

    Frame(int32_t w, int32_t h, float grey = 0.5f)
        : width(w), height(h), mask(static_cast<size_t>(w * h), 0.0f),
          rgb(static_cast<size_t>(w * h * 3), grey) {}

    void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float m = 1.0f) { // inclusive
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                mask[static_cast<size_t>(y * width + x)] = m;
    }
    void paint(size_t pixel, float r, float g, float b) {
        rgb[3 * pixel] = r;
        rgb[3 * pixel + 1] = g;
        rgb[3 * pixel + 2] = b;
    }
    fx::SubjectInfo measure(int32_t transparentCount = 0) const {
        std::vector<int32_t> labels, stack;
        return fx::measureFrame(mask, rgb, width, height, transparentCount, labels, stack);
    }
};

void expectFloats(const float* actual, std::initializer_list<float> expected, const char* what) {
    int i = 0;
    for (float e : expected) {
        EXPECT_NEAR(actual[i], e, kTolerance) << what << "[" << i << "]";
        ++i;
    }
}

TEST(PersonComponent, LargestFourConnectedComponentFirstInRasterOrderOnTies) {
    const struct {
        const char* name;
        Drawing drawing;
        int32_t label, count, xMin, xMax, yMin, yMax;
    } cases[] = {
        {"nothing", draw({"....", "...."}), 0, 0, 0, 0, 0, 0},
        {"diagonal pixels stay apart", draw({"#...", ".#..", "..#."}), 1, 1, 0, 0, 0, 0},
        {"equal sizes: the upper one wins", draw({"..##", "....", "##.."}), 1, 2, 2, 3, 0, 0},
        {"equal sizes in one row: the left one wins", draw({"##.##", "....."}), 1, 2, 0, 1, 0, 0},
        {"a larger later one replaces the first", draw({"#....", "..###", "....#"}), 2, 4, 2, 4, 1,
         2},
        {"a U joins through its bottom row", draw({"#..#.", "#..#.", "####.", "....#"}), 1, 8, 0, 3,
         0, 2},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> labels, stack;
        const fx::PersonComponent p = fx::largestPersonComponent(c.drawing.mask, c.drawing.width,
                                                                 c.drawing.height, labels, stack);
        EXPECT_EQ(p.label, c.label) << c.name;
        EXPECT_EQ(p.count, c.count) << c.name;
        if (c.count == 0)
            continue;
        EXPECT_EQ(p.xMin, c.xMin) << c.name;
        EXPECT_EQ(p.xMax, c.xMax) << c.name;
        EXPECT_EQ(p.yMin, c.yMin) << c.name;
        EXPECT_EQ(p.yMax, c.yMax) << c.name;
    }
}

TEST(PersonComponent, PersonPixelsStartAtOneHalfAndLabelsCountInRasterOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> mask = {0.5f, 0.4999f, nan,  0.7f, //
                                     0.0f, 0.0f,    0.0f, 0.9f};
    std::vector<int32_t> labels, stack;
    const fx::PersonComponent p = fx::largestPersonComponent(mask, 4, 2, labels, stack);
    EXPECT_EQ(labels, (std::vector<int32_t>{1, 0, 0, 2, 0, 0, 0, 2}));
    EXPECT_EQ(p.label, 2);
    EXPECT_EQ(p.count, 2);
}

TEST(PersonThreshold, ComponentOfPersonMinPixelsIsNoPersonOneMoreIs) {
    const struct {
        int32_t width, height, personMin, alphaMin;
    } sizes[] = {{256, 144, 92, 184}, {256, 256, 163, 327}};
    for (const auto& s : sizes) {
        EXPECT_EQ(fx::personMinFor(s.width * s.height), s.personMin);
        EXPECT_EQ(fx::alphaMinFor(s.width * s.height), s.alphaMin);
        for (int32_t count : {s.personMin, s.personMin + 1}) {
            Frame f(s.width, s.height);
            for (int32_t i = 0; i < count; ++i) // one row from the left, wrapping
                f.mask[static_cast<size_t>(5 * s.width + i)] = 1.0f;
            const fx::SubjectInfo info = f.measure();
            EXPECT_EQ(info.hasPerson, count > s.personMin) << s.height << " count " << count;
        }
        for (int32_t transparent : {s.alphaMin, s.alphaMin + 1})
            EXPECT_EQ(Frame(s.width, s.height).measure(transparent).inputHasAlpha,
                      transparent > s.alphaMin)
                << s.height << " transparent " << transparent;
    }
}

TEST(PersonBoxAndHead, PixelExactBoxAndHeadFromTheTopBand) {
    const struct {
        const char* name;
        int32_t width, height;
        int32_t x0, y0, x1, y1; // the person rectangle, inclusive, rows from the top
        float box[4];
        float head[3];
    } cases[] = {
        // h_c = 100, band = 10 + 2 = 12 rows (20..31), mean x 119.5, widest row 40:
        // r = min(9, 20) = 9, J = 9.9.
        {"wide frame",
         256,
         144,
         100,
         20,
         139,
         119,
         {100 / 256.0f, 1 - 120 / 144.0f, 140 / 256.0f, 1 - 20 / 144.0f},
         {120 / 256.0f, 1 - (9.9f + 20 + 0.5f) / 144, 9 / 144.0f}},
        // Square analysis: band = 16 + 2 = 18 rows, r = min(18, 50) = 18, J = 19.8 is cut to the
        // band. Touching the top edge gives y1 = 1.
        {"square frame, top edge",
         256,
         256,
         0,
         0,
         99,
         199,
         {0.0f, 1 - 200 / 256.0f, 100 / 256.0f, 1.0f},
         {50 / 256.0f, 1 - (18 + 0 + 0.5f) / 256, 18 / 256.0f}},
        // One row: band 2 cut to the row, r = min(0.09, 20) is below 1.5 pixels, so r = 1.5 and
        // J = 1.65: the centre lies 2.15 rows below the row's top.
        {"single row",
         256,
         144,
         10,
         50,
         109,
         50,
         {10 / 256.0f, 1 - 51 / 144.0f, 110 / 256.0f, 1 - 50 / 144.0f},
         {60 / 256.0f, 1 - (50 + 2.15f) / 144, 1.5f / 144}},
    };
    for (const auto& c : cases) {
        Frame f(c.width, c.height);
        f.fill(c.x0, c.y0, c.x1, c.y1);
        const fx::SubjectInfo info = f.measure();
        ASSERT_TRUE(info.hasPerson) << c.name;
        expectFloats(info.box, {c.box[0], c.box[1], c.box[2], c.box[3]}, c.name);
        expectFloats(info.head, {c.head[0], c.head[1], c.head[2]}, c.name);
    }
}

TEST(PersonBoxAndHead, HeadCentreFollowsTheComponentPixelsOfTheBandOnly) {
    // A head of 20 columns (x 30..49) on shoulders 100 wide, and a stray blob left of the head in
    // the same rows that belongs to another component.
    Frame f(256, 144);
    f.fill(30, 10, 49, 19); // head, rows 10..19
    f.fill(0, 20, 99, 110); // body, h_c = 101 from row 10: band = 10 + 2 = 12 rows
    f.fill(0, 10, 3, 14);   // stray blob, not touching the head
    const fx::SubjectInfo info = f.measure();
    ASSERT_TRUE(info.hasPerson);
    // Band rows 10..21: 10 rows of the head (mean x 39.5), 2 rows of the body (mean x 49.5).
    const float meanX = (10 * 20 * 39.5f + 2 * 100 * 49.5f) / (10 * 20 + 2 * 100);
    EXPECT_NEAR(info.head[0], (meanX + 0.5f) / 256, kTolerance);
    // r = min(0.09 * 101, 0.5 * 100) = 9.09, J = 9.999.
    EXPECT_NEAR(info.head[2], 9.09f / 144, kTolerance);
    EXPECT_NEAR(info.head[1], 1 - (9.999f + 10 + 0.5f) / 144, kTolerance);
}

TEST(PersonBoxAndHead, NoPersonKeepsTheDefaults) {
    Frame f(256, 144);
    f.fill(0, 0, 8, 9); // 90 pixels: at most personMin
    const fx::SubjectInfo info = f.measure();
    const fx::SubjectInfo defaults;
    EXPECT_FALSE(info.hasPerson);
    EXPECT_FALSE(info.hasFace);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.box[i], defaults.box[i]);
        EXPECT_EQ(info.face[i], 0.0f);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(info.head[i], defaults.head[i]);
}

TEST(LumaQuantiles, BinCentresOfTheFrameAndOfAllPersonPixels) {
    constexpr float kBlack = 1 / 128.0f, kWhite = 63.5f / 64;
    const struct {
        const char* name;
        float grey;     // the whole picture
        int32_t people; // scattered person pixels (no component), painted white
        float frame[3];
        float person[3];
    } cases[] = {
        {"all black", 0.0f, 0, {kBlack, kBlack, kBlack}, {kBlack, kBlack, kBlack}},
        {"all white", 1.0f, 0, {kWhite, kWhite, kWhite}, {kWhite, kWhite, kWhite}},
        {"personMin person pixels: the frame's quantiles",
         0.0f,
         92,
         {kBlack, kBlack, kBlack},
         {kBlack, kBlack, kBlack}},
        {"one more: their own, from any component",
         0.0f,
         93,
         {kBlack, kBlack, kBlack},
         {kWhite, kWhite, kWhite}},
    };
    for (const auto& c : cases) {
        Frame f(256, 144, c.grey);
        for (int32_t i = 0; i < c.people; ++i) { // every other pixel of rows 0, 2, ...: diagonal
            const auto pixel = static_cast<size_t>((i / 64) * 2 * 256 + (i % 64) * 2);
            f.mask[pixel] = 1.0f;
            f.paint(pixel, 1.0f, 1.0f, 1.0f);
        }
        const fx::SubjectInfo info = f.measure();
        EXPECT_FALSE(info.hasPerson) << c.name;
        expectFloats(info.frameLum, {c.frame[0], c.frame[1], c.frame[2]}, c.name);
        expectFloats(info.personLum, {c.person[0], c.person[1], c.person[2]}, c.name);
    }
}

TEST(LumaQuantiles, RunningCountReachesTheQuantileAtItsBin) {
    // 10 pixels: luma bins 0 (1 pixel), 10 (4), 40 (4) and 63 (1). With T = 10: q 0.1 needs 1
    // pixel (bin 0), q 0.5 needs 5 (bin 10), q 0.9 needs 9 (bin 40).
    const float lumas[] = {0.0f,       10.5f / 64, 10.5f / 64, 10.5f / 64, 10.5f / 64,
                           40.5f / 64, 40.5f / 64, 40.5f / 64, 40.5f / 64, 1.0f};
    std::vector<float> rgb, mask(10, 1.0f);
    for (float l : lumas)
        rgb.insert(rgb.end(), {l, l, l});
    float frame[3], person[3];
    fx::lumaQuantiles(rgb, mask, 0, frame, person);
    expectFloats(frame, {0.5f / 64, 10.5f / 64, 40.5f / 64}, "frame");
    expectFloats(person, {0.5f / 64, 10.5f / 64, 40.5f / 64}, "person");
}

TEST(FaceMeasure, CropBoxMapsThroughTheRegionIntoFrameUvWithYUp) {
    const fx::FaceBox face{0.9f, 0.5f, 0.5f, 0.5f, 0.25f};
    const float region[4] = {0.2f, 0.3f, 0.4f, 0.6f};
    float box[4];
    fx::faceBoxInFrame(face, region, box);
    // x: 0.25 .. 0.75 of the crop; y down 0.375 .. 0.625, so y up 0.375 .. 0.625 from the bottom.
    expectFloats(box, {0.3f, 0.525f, 0.5f, 0.675f}, "face");
}

TEST(FaceMeasure, CropRowsBottomUpBecomeTensorRowsTopDownInMinusOneToOne) {
    std::vector<uint8_t> crop(128 * 128 * 4, 0);
    crop[127 * 128 * 4 + 0] = 255; // last stored row, first pixel: the top left of the picture
    crop[127 * 128 * 4 + 1] = 51;
    crop[127 * 128 * 4 + 3] = 0; // alpha is ignored
    std::vector<float> tensor(128 * 128 * 3, 7.0f);
    fx::fillFaceInput(crop, tensor);
    EXPECT_FLOAT_EQ(tensor[0], 1.0f);
    EXPECT_FLOAT_EQ(tensor[1], 51 * 2 / 255.0f - 1);
    EXPECT_FLOAT_EQ(tensor[2], -1.0f);
    EXPECT_FLOAT_EQ(tensor[tensor.size() - 1], -1.0f);
}

TEST(NextFaceRegion, SquareInPixelsAroundTheFaceOrTheHead) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float sixteenNinths = 16.0f / 9.0f;
    const struct {
        const char* name;
        bool hasFace;
        float face[4];
        float head[3];
        float aspect;
        float roi[4];
    } cases[] = {
        // s = 4.2 * r = 0.3: w = 0.3 / (16/9) = 0.16875.
        {"head, s = 0.3",
         false,
         {},
         {0.5f, 0.7f, 0.3f / 4.2f},
         sixteenNinths,
         {0.5f - 0.084375f, 0.55f, 0.16875f, 0.3f}},
        // Face height 0.2: s = 4.2 * 0.1 = 0.42 around the face's centre (0.4, 0.6).
        {"face, square frame",
         true,
         {0.3f, 0.5f, 0.5f, 0.7f},
         {0.9f, 0.9f, 0.05f},
         1.0f,
         {0.19f, 0.39f, 0.42f, 0.42f}},
        {"tiny face: s = 0.06",
         true,
         {0.4f, 0.4f, 0.41f, 0.415f},
         {},
         1.0f,
         {0.405f - 0.03f, 0.4075f - 0.03f, 0.06f, 0.06f}},
        {"huge head: s clamps to 1",
         false,
         {},
         {0.5f, 0.5f, 0.5f},
         2.0f,
         {0.25f, 0.0f, 0.5f, 1.0f}},
        {"tiny head: s clamps to 0.06",
         false,
         {},
         {0.5f, 0.5f, 0.001f},
         1.0f,
         {0.47f, 0.47f, 0.06f, 0.06f}},
        {"aspect not above 0.1 counts as 0.1",
         false,
         {},
         {0.5f, 0.5f, 0.1f},
         0.05f,
         {0.5f - 2.1f, 0.29f, 4.2f, 0.42f}},
        {"NaN aspect counts as 0.1",
         false,
         {},
         {0.5f, 0.5f, 0.1f},
         nan,
         {0.5f - 2.1f, 0.29f, 4.2f, 0.42f}},
    };
    for (const auto& c : cases) {
        fx::SubjectInfo info;
        info.hasPerson = true;
        info.hasFace = c.hasFace;
        for (int i = 0; i < 4; ++i)
            info.face[i] = c.face[i];
        for (int i = 0; i < 3; ++i)
            info.head[i] = c.head[i];
        float roi[4] = {};
        fx::nextFaceRegion(info, c.aspect, roi);
        expectFloats(roi, {c.roi[0], c.roi[1], c.roi[2], c.roi[3]}, c.name);
    }
}

} // namespace
