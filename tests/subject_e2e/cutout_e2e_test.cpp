// The cutout plug-in end to end, through plugMain, as a host drives it at 60 frames a second:
// on the astronaut photo the output alpha is compared with the reference person masks
// (tests/fixtures/nn); on a synthetic two-region frame whose mask is its own alpha ("Person" =
// "Input Alpha") every background and the choke are checked against values worked out by hand.
// Usage: qorfx_cutout_e2e_test <QORFX_Cutout>.
#include "tests/subject_e2e/mask_compare.h"
#include "tests/subject_e2e/probe_session.h"
#include "tests/subject_e2e/subject_photos.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace subjecttest {
namespace {

// Values of "Background".
enum Background : int { kTransparent = 0, kBlack = 1, kColour = 2, kBlur = 3, kGrey = 4 };

// The refined mask against the reference masks of other networks: the overlap the cutout's alpha
// keeps, and how much of the frame well away from the outline may disagree.
constexpr double kMinOverlap = 0.95;
constexpr int kMargin = 8;                  // pixels from the reference outline
constexpr double kMinDecidedShare = 0.99;   // of the pixels kMargin or more inside or outside
constexpr int kOpaque = 250;                // alpha at least this inside
constexpr int kClear = 5;                   // alpha at most this outside
constexpr double kMinClearOnRocket = 0.999; // of the rocket's pixels

void setParameter(ProbeSession& session, const char* name, float value) {
    ASSERT_EQ(session.instance().setParameter(hosttest::parameterIndex(name), value), FF_SUCCESS)
        << name;
}

bool anyAlpha(const host::Image& image) {
    for (size_t i = 3; i < image.rgba.size(); i += 4) {
        if (image.rgba[i] != 0) {
            return true;
        }
    }
    return false;
}

// Frames until the output shows any alpha, that is until the first analysis result has arrived
// ("Transparent" leaves nothing before it); then a further frame. False when none arrived.
bool runUntilFirstResult(ProbeSession& session) {
    for (int n = 0; n < kResultFrameBudget; ++n) {
        if (session.frame() != FF_SUCCESS) {
            return false;
        }
        if (anyAlpha(session.instance().readOutput())) {
            return session.frame() == FF_SUCCESS;
        }
    }
    return false;
}

// Per frame pixel (bottom row first): 1 when every pixel within margin (a square of side
// 2 * margin + 1, cut at the frame's edges) has the reference value on, 0 when every one has it
// off, -1 near the outline. The reference is top row first at its own size.
std::vector<int> decidedPixels(const Mask& reference, int width, int height, int margin) {
    // Summed-area table of the reference scaled up to the frame by nearest neighbour.
    std::vector<int> sums(size_t(width + 1) * size_t(height + 1), 0);
    const auto at = [&](int x, int y) -> int& { return sums[size_t(y) * size_t(width + 1) + x]; };
    for (int y = 0; y < height; ++y) {
        const int row = (height - 1 - y) * reference.height / height;
        for (int x = 0; x < width; ++x) {
            const int on = reference.at(x * reference.width / width, row) >= 128 ? 1 : 0;
            at(x + 1, y + 1) = on + at(x, y + 1) + at(x + 1, y) - at(x, y);
        }
    }
    std::vector<int> decided(size_t(width) * size_t(height), -1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int x0 = std::max(x - margin, 0);
            const int x1 = std::min(x + margin + 1, width);
            const int y0 = std::max(y - margin, 0);
            const int y1 = std::min(y + margin + 1, height);
            const int on = at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
            if (on == 0) {
                decided[size_t(y) * size_t(width) + x] = 0;
            } else if (on == (x1 - x0) * (y1 - y0)) {
                decided[size_t(y) * size_t(width) + x] = 1;
            }
        }
    }
    return decided;
}

class CutoutAstronaut : public testing::TestWithParam<AstronautFraming> {};

TEST_P(CutoutAstronaut, TransparentKeepsThePersonOpaqueClearsTheRestAndInvertGivesTheComplement) {
    const AstronautFraming& framing = GetParam();
    std::string error;
    host::Image picture;
    Mask reference;
    ASSERT_TRUE(loadFraming(framing, picture, reference, error)) << error;

    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kAiPerson, error)) << error;
    // The firmest edge: the mask is compared here, not its softness. (At the default 25 % the
    // soft ramp spans probabilities 0.36 to 0.64, and around the helmet she holds the network is
    // that unsure over a wide area: 96.7 % opaque, 98.9 % clear on the wide band.)
    setParameter(session, "Edge Soft", 0.0f);
    ASSERT_TRUE(runUntilFirstResult(session)) << "no result within " << kResultFrameBudget;
    const host::Image out = session.instance().readOutput();
    EXPECT_TRUE(session.otherLines().empty()) << session.otherLines().front();

    const Mask ours = thresholdedAndReduced(out, framing.analysisWidth, framing.analysisHeight, 3);
    EXPECT_GE(intersectionOverUnion(ours, thresholded(reference)), kMinOverlap);

    const std::vector<int> decided = decidedPixels(reference, out.width, out.height, kMargin);
    size_t inside = 0;
    size_t opaque = 0;
    size_t outside = 0;
    size_t clear = 0;
    for (size_t i = 0; i < decided.size(); ++i) {
        const int alpha = out.rgba[i * 4 + 3];
        if (decided[i] == 1) {
            ++inside;
            opaque += alpha >= kOpaque ? 1 : 0;
        } else if (decided[i] == 0) {
            ++outside;
            clear += alpha <= kClear ? 1 : 0;
        }
    }
    ASSERT_GT(inside, decided.size() / 10);
    ASSERT_GT(outside, decided.size() / 10);
    EXPECT_GE(double(opaque), kMinDecidedShare * double(inside));
    EXPECT_GE(double(clear), kMinDecidedShare * double(outside));

    // The same mask, inverted: the photo is opaque, so the alphas add up to one. The two frames
    // are drawn from masks one frame apart, and on an effect that captures every frame a still
    // picture's mask can move by a few levels from one frame to the next (new results are
    // taken a step at a time, through a motion estimate): up to 3 levels seen on llvmpipe, and one
    // more for rounding.
    setParameter(session, "Invert", 1.0f);
    ASSERT_EQ(session.frame(), FF_SUCCESS);
    const host::Image inverted = session.instance().readOutput();
    int worst = 0;
    for (size_t i = 3; i < out.rgba.size(); i += 4) {
        worst = std::max(worst, std::abs(int(out.rgba[i]) + int(inverted.rgba[i]) - 255));
    }
    EXPECT_LE(worst, 4);
}

INSTANTIATE_TEST_SUITE_P(Photos, CutoutAstronaut, testing::ValuesIn(kAstronautFramings),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CutoutEndToEnd, RocketWithoutAPersonComesOutTransparent) {
    std::string error;
    host::Image picture;
    ASSERT_TRUE(rocketSquare(picture, error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kAiPerson, error)) << error;
    // No result shows itself here: the whole budget runs, in which the astronaut's first result
    // arrives with room to spare (above).
    for (int n = 0; n < kResultFrameBudget; ++n) {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
    }
    const host::Image out = session.instance().readOutput();
    size_t clear = 0;
    for (size_t i = 3; i < out.rgba.size(); i += 4) {
        clear += out.rgba[i] == 0 ? 1 : 0;
    }
    EXPECT_GE(double(clear), kMinClearOnRocket * double(out.rgba.size() / 4));
    EXPECT_TRUE(session.otherLines().empty()) << session.otherLines().front();
}

// "Whole Frame" makes everything person: every background gives the input, bit for bit.
TEST(CutoutEndToEnd, WholeFrameGivesTheInputWithEveryBackground) {
    std::string error;
    host::Image picture;
    ASSERT_TRUE(astronautSquare(picture, error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kWholeFrame, error)) << error;
    for (const Background background : {kTransparent, kBlack, kColour, kBlur, kGrey}) {
        setParameter(session, "Background", float(background));
        ASSERT_EQ(session.frame(), FF_SUCCESS);
        EXPECT_TRUE(session.instance().readOutput().rgba == picture.rgba)
            << "background " << int(background);
    }
}

TEST(CutoutEndToEnd, MixZeroGivesTheExactInputWhileTheAnalysisRuns) {
    std::string error;
    host::Image picture;
    ASSERT_TRUE(astronautWide(picture, error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kAiPerson, error)) << error;
    ASSERT_TRUE(runUntilFirstResult(session));
    setParameter(session, "Mix", 0.0f);
    ASSERT_EQ(session.frame(), FF_SUCCESS);
    EXPECT_TRUE(session.instance().readOutput().rgba == picture.rgba);
}

// The cutout's own parameters refuse non-finite values (keeping the old one) and clamp the rest:
// options to their last element, everything else to 0..1.
TEST(CutoutEndToEnd, OwnParametersRefuseNonFiniteValuesAndClampTheRest) {
    struct Case {
        const char* name;
        float highest;
    };
    const Case cases[] = {{"Background", 4.0f},  {"Colour Red", 1.0f}, {"Colour Green", 1.0f},
                          {"Colour Blue", 1.0f}, {"Blur", 1.0f},       {"Choke", 1.0f},
                          {"Invert", 1.0f}};
    std::string error;
    ProbeSession session;
    ASSERT_TRUE(session.start(host::Image(64, 36), kWholeFrame, error)) << error;
    host::PluginInstance& instance = session.instance();
    for (const Case& c : cases) {
        const FFUInt32 index = hosttest::parameterIndex(c.name);
        ASSERT_EQ(instance.setParameter(index, 0.25f), FF_SUCCESS) << c.name;
        for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
            EXPECT_EQ(instance.setParameter(index, bad), FF_FAIL) << c.name;
            EXPECT_EQ(instance.parameter(index), 0.25f) << c.name;
        }
        EXPECT_EQ(instance.setParameter(index, 9.0f), FF_SUCCESS) << c.name;
        EXPECT_EQ(instance.parameter(index), c.highest) << c.name;
        EXPECT_EQ(instance.setParameter(index, -3.0f), FF_SUCCESS) << c.name;
        EXPECT_EQ(instance.parameter(index), 0.0f) << c.name;
    }
    EXPECT_EQ(session.frame(), FF_SUCCESS);
}

// The synthetic frame: the left half is the "person", opaque orange; the right half the
// background, blue at 40 % alpha, premultiplied. With "Person" = "Input Alpha" the mask is the
// alpha itself: a = 1 on the left and a = 0.4 on the right, with a sharp edge in the middle.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint8_t kPerson[4] = {230, 128, 51, 255};
constexpr uint8_t kBackground[4] = {20, 41, 82, 102}; // straight (51, 102, 204), alpha 0.4
// "Colour": (0.1, 0.8, 0.3).
constexpr float kColourValue[3] = {0.1f, 0.8f, 0.3f};

host::Image twoRegions() {
    host::Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::copy_n(x < kWidth / 2 ? kPerson : kBackground, 4, image.pixel(x, y));
        }
    }
    return image;
}

// The expected pixels on each side, worked out from the formulas with s the input, a the mask
// (inverted with "Invert") and, on the right, a = 0.4:
//   Transparent  s * a                          right: (8, 16.4, 32.8, 40.8)
//   Black        (rgb * a, alpha)               right: (8, 16.4, 32.8, 102)
//   Colour       rgb * a + C * (1 - a) * alpha  right: (14.1, 65.4, 51.2, 102)
//   Grey         rgb * a + luma(rgb) * (1 - a)  luma 39.5; right: (31.7, 40.1, 56.5, 102)
//   Blur         the blur of a flat background is the background: the input
//   Inverted     a = 0 on the left, 0.6 on the right
struct BackgroundCase {
    const char* name;
    Background background;
    bool invert;
    uint8_t left[4];
    uint8_t right[4];
};

const BackgroundCase kBackgroundCases[] = {
    {"transparent", kTransparent, false, {230, 128, 51, 255}, {8, 16, 33, 41}},
    {"black", kBlack, false, {230, 128, 51, 255}, {8, 16, 33, 102}},
    {"colour", kColour, false, {230, 128, 51, 255}, {14, 65, 51, 102}},
    {"grey", kGrey, false, {230, 128, 51, 255}, {32, 40, 56, 102}},
    {"blur", kBlur, false, {230, 128, 51, 255}, {20, 41, 82, 102}},
    // Right: s * 0.6 = (12, 24.6, 49.2, 61.2).
    {"transparent_inverted", kTransparent, true, {0, 0, 0, 0}, {12, 25, 49, 61}},
    // Left: the colour over everything (25.5, 204, 76.5); right: (16.1, 57.2, 61.4, 102).
    {"colour_inverted", kColour, true, {26, 204, 77, 255}, {16, 57, 61, 102}},
};

// The GPU's rounding stays within this of the worked-out bytes.
constexpr int kByteTolerance = 2;

class CutoutBackgrounds : public testing::TestWithParam<BackgroundCase> {};

TEST_P(CutoutBackgrounds, EachSideGetsItsWorkedOutColourUpToTheEdge) {
    const BackgroundCase& c = GetParam();
    std::string error;
    ProbeSession session;
    ASSERT_TRUE(session.start(twoRegions(), kInputAlpha, error)) << error;
    setParameter(session, "Background", float(c.background));
    setParameter(session, "Invert", c.invert ? 1.0f : 0.0f);
    setParameter(session, "Blur", 1.0f); // the widest blur reaches furthest across the edge
    for (int i = 0; i < 3; ++i) {
        setParameter(session,
                     i == 0   ? "Colour Red"
                     : i == 1 ? "Colour Green"
                              : "Colour Blue",
                     kColourValue[i]);
    }
    ASSERT_EQ(session.frame(), FF_SUCCESS);
    const host::Image out = session.instance().readOutput();

    // Every pixel but the two columns at the edge, where the linear filter meets both sides.
    int worst = 0;
    int worstX = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (x == kWidth / 2 - 1 || x == kWidth / 2) {
                continue;
            }
            const uint8_t* expected = x < kWidth / 2 ? c.left : c.right;
            const uint8_t* got = out.pixel(x, y);
            for (int k = 0; k < 4; ++k) {
                if (std::abs(int(got[k]) - int(expected[k])) > worst) {
                    worst = std::abs(int(got[k]) - int(expected[k]));
                    worstX = x;
                }
            }
        }
    }
    EXPECT_LE(worst, kByteTolerance) << "worst at x = " << worstX;
}

INSTANTIATE_TEST_SUITE_P(Synthetic, CutoutBackgrounds, testing::ValuesIn(kBackgroundCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The two-region frame with a background of vertical stripes, 8 pixels each of blue and green
// (straight (20, 60, 200) and (30, 180, 60) at 40 % alpha, premultiplied): a blur shows as the
// stripes' contrast fading, a halo as the person's red reaching into them.
constexpr int kStripePixels = 8;
constexpr uint8_t kStripes[2][4] = {{8, 24, 80, 102}, {12, 72, 24, 102}};

host::Image stripedRegions() {
    host::Image image = twoRegions();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = kWidth / 2; x < kWidth; ++x) {
            std::copy_n(kStripes[(x / kStripePixels) % 2], 4, image.pixel(x, y));
        }
    }
    return image;
}

// At "Blur" 0 nothing is blurred: the background is the input, so the whole frame is the input.
// At 100 % (a reach of 21.6 pixels at 720 lines) the stripes fade, and no pixel of the
// background gets more red than the stripes have, right up to the edge: the person's colour
// never bleeds into the blur.
TEST(CutoutEndToEnd, BlurFadesTheBackgroundWithoutAHaloAndBlurZeroKeepsTheInput) {
    std::string error;
    ProbeSession session;
    const host::Image in = stripedRegions();
    ASSERT_TRUE(session.start(in, kInputAlpha, error)) << error;
    setParameter(session, "Background", float(kBlur));

    setParameter(session, "Blur", 0.0f);
    ASSERT_EQ(session.frame(), FF_SUCCESS);
    const host::Image unblurred = session.instance().readOutput();
    int worst = 0;
    for (size_t i = 0; i < in.rgba.size(); ++i) {
        worst = std::max(worst, std::abs(int(unblurred.rgba[i]) - int(in.rgba[i])));
    }
    EXPECT_LE(worst, kByteTolerance) << "Blur 0 is not the input";

    setParameter(session, "Blur", 1.0f);
    ASSERT_EQ(session.frame(), FF_SUCCESS);
    const host::Image blurred = session.instance().readOutput();
    int reddest = 0;
    int reddestX = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = kWidth / 2 + 1; x < kWidth; ++x) { // the edge column meets both sides
            if (blurred.pixel(x, y)[0] > reddest) {
                reddest = blurred.pixel(x, y)[0];
                reddestX = x;
            }
        }
    }
    EXPECT_LE(reddest, int(kStripes[1][0]) + kByteTolerance) << "halo at x = " << reddestX;
    // Green of the middle row over two stripes well inside the background: the "a" part of the
    // output keeps 40 % of the input's contrast, the blurred part adds almost none.
    int low = 255;
    int high = 0;
    for (int x = 3 * kWidth / 4; x < 3 * kWidth / 4 + 2 * kStripePixels; ++x) {
        low = std::min(low, int(blurred.pixel(x, kHeight / 2)[1]));
        high = std::max(high, int(blurred.pixel(x, kHeight / 2)[1]));
    }
    const int inputContrast = kStripes[1][1] - kStripes[0][1];
    EXPECT_LE(high - low, inputContrast / 2) << "the stripes were not blurred";
    EXPECT_GE(high - low, inputContrast / 3) << "the input's own share is missing";
}

// "Choke" moves the edge by (2 * value - 1) % of the frame height: 7.2 pixels at 720 lines.
struct ChokeCase {
    const char* name;
    float choke;
    double shift; // pixels, positive outwards (to the right here)
};

const ChokeCase kChokeCases[] = {
    {"inwards_full", 0.0f, -7.2},
    {"inwards_half", 0.25f, -3.6},
    {"none", 0.5f, 0.0},
    {"outwards_full", 1.0f, 7.2},
};

// The edge lands on whole pixels: the taps read the mask at pixel centres plus the distance.
constexpr double kEdgeTolerance = 1.0;

class CutoutChoke : public testing::TestWithParam<ChokeCase> {};

TEST_P(CutoutChoke, MovesTheEdgeByItsDistance) {
    std::string error;
    ProbeSession session;
    ASSERT_TRUE(session.start(twoRegions(), kInputAlpha, error)) << error;
    setParameter(session, "Choke", GetParam().choke);
    ASSERT_EQ(session.frame(), FF_SUCCESS);
    const host::Image out = session.instance().readOutput();
    // "Transparent" gives alpha x a: the first column of the middle row where a falls below
    // halfway between the sides' 1 and 0.4.
    const host::Image in = twoRegions();
    int edge = kWidth;
    for (int x = 0; x < kWidth && edge == kWidth; ++x) {
        const double a = out.pixel(x, kHeight / 2)[3] / double(in.pixel(x, kHeight / 2)[3]);
        edge = a < 0.7 ? x : kWidth;
    }
    EXPECT_NEAR(double(edge), kWidth / 2 + GetParam().shift, kEdgeTolerance);
}

INSTANTIATE_TEST_SUITE_P(Synthetic, CutoutChoke, testing::ValuesIn(kChokeCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace subjecttest
