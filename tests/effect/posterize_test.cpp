// Targeted renders of the posterize effect: level cuts, palettes, the misregistered dark plate,
// transparency and grain timing. (The pixel-by-pixel comparison with a CPU reference of the
// whole effect lives with the render tests.)
#include "effects/posterize/posterize_info.h"
#include "effects/posterize/posterize_params.h"
#include "tests/effect/effect_probe.h"
#include "tests/support/posterize_palettes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace posterize {
namespace {

using effecttest::FloatTarget;
using effecttest::Input;
using effecttest::Pixel;
using reference::Ink;

constexpr const auto& kPalettes = reference::kPosterizePalettes;

// Values with no grain, no stripes, no misregistration and no tone shift: a pixel shows one
// ink exactly.
struct Settings {
    float values[kPosterizeParamCount] = {0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// The ink index a tone falls on, and how far the tone lies from the nearest cut.
struct Level {
    int ink;
    double distanceToCut;
};

Level levelOf(double tone, int n) {
    if (n == 5) {
        const double s = std::sqrt(tone);
        const double cuts[4] = {0.33, 0.5, 0.8, 0.9};
        int level = 0;
        double distance = 1.0;
        for (double cut : cuts) {
            level += s >= cut ? 1 : 0;
            distance = std::min(distance, std::abs(s - cut));
        }
        return {level, distance};
    }
    const int level = static_cast<int>(std::floor(tone * n));
    const double distance = std::min(tone * n - level, level + 1 - tone * n) / n;
    return {static_cast<int>(std::floor(level * 4.0 / (n - 1) + 0.5)), distance};
}

class PosterizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        effect_.reset(kPosterizeInfo.create());
        ASSERT_TRUE(effect_->initGL());
    }
    void TearDown() override { effect_->deinitGL(); }

    std::vector<Pixel> render(const Input& input, int w, int h, const Settings& settings,
                              double time = 0.0) {
        fx::Frame frame = effecttest::frameFor(w, h, input, settings.values);
        frame.time = time;
        return target_.render(*effect_, frame);
    }

    std::unique_ptr<fx::Effect> effect_;
    FloatTarget target_;
};

// A grey ramp over 256 pixels whose texel centres carry tones (i + 0.5) / 256.
std::vector<float> greyRamp() {
    std::vector<float> texels;
    for (int i = 0; i < 256; ++i) {
        const float grey = (static_cast<float>(i) + 0.5f) / 256.0f;
        texels.insert(texels.end(), {grey, grey, grey, 1.0f});
    }
    return texels;
}

void expectInk(const Pixel& got, const Ink& ink, const std::string& where) {
    // The cross-fade at mix 1 may round the last bit.
    for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(got[c], ink[c], 1e-6f) << where << " channel " << c;
    }
    ASSERT_EQ(got[3], 1.0f) << where;
}

TEST_F(PosterizeTest, LevelsCutAtASixthAHalfAndFiveSixthsAndSpreadOverTheInks) {
    const Input ramp(256, 1, greyRamp(), true);
    struct Case {
        float levels;
        int n;
    };
    const Case cases[] = {{0.0f, 2},  {0.16f, 2}, {0.17f, 3}, {0.49f, 3},
                          {0.51f, 4}, {0.83f, 4}, {0.84f, 5}, {1.0f, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("levels " + std::to_string(c.levels));
        Settings settings;
        settings.values[kInks] = 2.0f;
        settings.values[kLevels] = c.levels;
        const std::vector<Pixel> out = render(ramp, 256, 1, settings);
        int inksSeen = 0;
        for (int i = 0; i < 256; ++i) {
            const Level level = levelOf((i + 0.5) / 256.0, c.n);
            // Pixels right at a cut may go either way with float rounding.
            if (level.distanceToCut < 1e-3) {
                continue;
            }
            inksSeen |= 1 << level.ink;
            expectInk(out[static_cast<size_t>(i)], kPalettes[2][level.ink],
                      "pixel " + std::to_string(i));
        }
        const int expectedInks[] = {0, 0, 0b10001, 0b10101, 0b11011, 0b11111};
        EXPECT_EQ(inksSeen, expectedInks[c.n]);
    }
}

TEST_F(PosterizeTest, EachOptionPrintsItsPaletteAndUnknownOnesTheDefault) {
    const Input ramp(256, 1, greyRamp(), true);
    struct Case {
        float option;
        int palette;
    };
    const Case cases[] = {{0.0f, 0}, {1.0f, 1}, {2.0f, 2}, {3.0f, 3}, {4.0f, 4}, {5.0f, 5},
                          {0.6f, 1}, {5.4f, 5}, {6.0f, 0}, {7.4f, 0}, {-1.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option));
        Settings settings;
        settings.values[kInks] = c.option;
        const std::vector<Pixel> out = render(ramp, 256, 1, settings);
        for (int i = 0; i < 256; ++i) {
            const Level level = levelOf((i + 0.5) / 256.0, 5);
            if (level.distanceToCut > 1e-3) {
                expectInk(out[static_cast<size_t>(i)], kPalettes[c.palette][level.ink],
                          "pixel " + std::to_string(i));
            }
        }
    }
}

TEST_F(PosterizeTest, DarkPlateGhostLiesUpAndLeftByTheOffsetScaledToTheShorterSide) {
    struct Case {
        int w, h;
        float misregister;
        int ghostX, ghostY; // offset of the ghost in pixels, rounded to whole pixels
    };
    // 12 px right and 8.4 px down at a shorter side of 1080; the ghost is its mirror image.
    const Case cases[] = {{1920, 1080, 1.0f, -12, 8},
                          {960, 540, 1.0f, -6, 4},
                          {1080, 1620, 0.5f, -6, 4},
                          {1920, 1080, 0.0f, 0, 0}};
    const Ink& light = kPalettes[0][4];
    const Ink& dark = kPalettes[0][0];
    Ink overprint;
    for (int c = 0; c < 3; ++c) {
        overprint[c] = light[c] + (dark[c] * light[c] * 1.4f - light[c]) * 0.55f;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " misregister " +
                     std::to_string(c.misregister));
        // White frame with a black square of a tenth of the shorter side.
        const int side = std::min(c.w, c.h) / 10;
        const int x0 = c.w / 2, y0 = c.h / 2;
        std::vector<float> texels(static_cast<size_t>(c.w) * c.h * 4, 1.0f);
        for (int y = y0; y < y0 + side; ++y) {
            for (int x = x0; x < x0 + side; ++x) {
                float* texel = &texels[(static_cast<size_t>(y) * c.w + x) * 4];
                texel[0] = texel[1] = texel[2] = 0.0f;
            }
        }
        const Input input(c.w, c.h, texels, true);
        Settings settings;
        settings.values[kLevels] = 0.0f; // two levels: inks 0 and 4
        settings.values[kMisregister] = c.misregister;
        const std::vector<Pixel> out = render(input, c.w, c.h, settings);

        int minX = c.w, maxX = -1, minY = c.h, maxY = -1;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const Pixel& p = out[static_cast<size_t>(y) * c.w + x];
                if (std::abs(p[0] - overprint[0]) < 1e-4f &&
                    std::abs(p[1] - overprint[1]) < 1e-4f &&
                    std::abs(p[2] - overprint[2]) < 1e-4f) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
        }
        if (c.misregister == 0.0f) {
            EXPECT_EQ(maxX, -1) << "overprint without misregistration";
            continue;
        }
        // The ghost is the square moved by the offset (y up), less the square itself. Its edges
        // may move by a pixel where the half-pixel blur meets the cut.
        EXPECT_NEAR(minX, x0 + c.ghostX, 1);
        EXPECT_NEAR(maxX, x0 + side - 1 + c.ghostX, 1);
        EXPECT_NEAR(minY, y0 + c.ghostY, 1);
        EXPECT_NEAR(maxY, y0 + side - 1 + c.ghostY, 1);
        // Inside the square the dark ink prints plainly, and no ghost lies right or below.
        expectInk(out[(static_cast<size_t>(y0) + side / 2) * c.w + x0 + side / 2], dark, "square");
        expectInk(out[(static_cast<size_t>(y0) + side / 2) * c.w + x0 + side + 2], light, "right");
        expectInk(out[(static_cast<size_t>(y0) - 2) * c.w + x0 + side / 2], light, "below");
    }
}

TEST_F(PosterizeTest, TransparentInputGivesTransparentBlackAndAlphaPassesThrough) {
    // Colour under zero alpha (not premultiplied, as some hosts send) and a half-covered texel.
    std::vector<float> texels;
    for (int i = 0; i < 16; ++i) {
        texels.insert(texels.end(), {0.3f, 0.6f, 0.9f, 0.0f});
    }
    const Input transparent(4, 4, texels, true);
    Settings settings;
    settings.values[kGrain] = 1.0f;
    settings.values[kScanlines] = 1.0f;
    settings.values[kMisregister] = 1.0f;
    for (const Pixel& p : render(transparent, 4, 4, settings, 3.7)) {
        ASSERT_EQ(p, (Pixel{0.0f, 0.0f, 0.0f, 0.0f}));
    }
    const Input half(1, 1, {0.2f, 0.2f, 0.2f, 0.5f}, true);
    const Pixel p = render(half, 1, 1, Settings{})[0];
    EXPECT_EQ(p[3], 0.5f);
    // Unpremultiplied grey 0.4 (square root 0.63) prints ink 2 of 5, at half coverage.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(p[c], kPalettes[0][2][c] * 0.5f, 1e-6f);
    }
}

TEST_F(PosterizeTest, GrainChangesTenTimesASecondAndNotAtAllWhenOff) {
    // A grey right at the cut between inks 1 and 2 (sqrt of the tone at 0.5), where the grain
    // flips pixels between the two.
    std::vector<float> opaque(64 * 64 * 4, 0.25f);
    for (size_t i = 3; i < opaque.size(); i += 4) {
        opaque[i] = 1.0f;
    }
    const Input input(64, 64, opaque, true);
    Settings settings;
    settings.values[kGrain] = 1.0f;
    const std::vector<Pixel> at0 = render(input, 64, 64, settings, 0.0);
    EXPECT_EQ(render(input, 64, 64, settings, 0.05), at0) << "grain moved within a tenth";
    EXPECT_NE(render(input, 64, 64, settings, 0.1), at0) << "grain did not move after a tenth";

    settings.values[kGrain] = 0.0f;
    const std::vector<Pixel> still = render(input, 64, 64, settings, 0.0);
    EXPECT_EQ(render(input, 64, 64, settings, 0.5), still);
    EXPECT_EQ(render(input, 64, 64, settings, 7.25), still);
}

} // namespace
} // namespace posterize
