// The assembled effect shader on the GPU: the cross-fade of main and the header's sampling and
// helper functions, each through a tiny probe body.
#include "fx/shader_build.h"
#include "fx/shader_text.h"
#include "tests/effect/effect_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using effecttest::Input;
using effecttest::Pixel;
using effecttest::Probe;

void expectPixel(const Pixel& got, const Pixel& want, float tolerance) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
    }
}

TEST(ShaderAssembly, PiecesFollowInOrderEachOnItsOwnLines) {
    const char* body = "\nvec4 effect( vec2 uv ) { return vec4( uv, 0.0, 1.0 ); }\n";
    const std::string text = fx::buildEffectShader(body);
    EXPECT_EQ(text, std::string(fx::kVersionLine) + fx::kPrelude + fx::kEffectHeader + body +
                        fx::kEffectMain);
    EXPECT_EQ(fx::buildFragmentShader(body), std::string(fx::kVersionLine) + fx::kPrelude + body);
    EXPECT_STREQ(fx::kVersionLine, "#version 410 core\n");
    EXPECT_EQ(std::strncmp(fx::kFullscreenVS, fx::kVersionLine, 18), 0);
    for (const char* piece : {fx::kPrelude, fx::kEffectHeader, fx::kEffectMain}) {
        const size_t length = std::strlen(piece);
        ASSERT_GT(length, 2u);
        EXPECT_EQ(piece[0], '\n');
        EXPECT_EQ(piece[length - 1], '\n');
    }
}

TEST(ShaderAssembly, ParameterNamesNameEachDeclaredElementOfUP) {
    // Spaces, punctuation and lower-case word starts all give one upper camel-case name.
    const fx::ParamDesc params[] = {
        {.name = "Colour Red"}, {.name = "edge-soft 2"}, {.name = "Mix %"}, {.name = "3D"}};
    fx::EffectInfo info;
    info.params = params;
    info.paramCount = 4;
    const std::string names = fx::parameterNames(info);
    EXPECT_EQ(names, "#define pColourRed uP[ 0 ]\n#define pEdgeSoft2 uP[ 1 ]\n"
                     "#define pMix uP[ 2 ]\n#define p3D uP[ 3 ]\n");

    // In front of a body, each name reads its own value of the frame.
    const std::string body =
        names + "\nvec4 effect( vec2 uv ) { return vec4( pColourRed, pEdgeSoft2, pMix, p3D ); }\n";
    const Input input(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
    Probe probe(body.c_str(), 4);
    ASSERT_TRUE(probe.ready());
    const float values[4] = {0.125f, 0.25f, 0.5f, 0.75f};
    expectPixel(probe.render(effecttest::frameFor(1, 1, input, values))[0],
                {0.125f, 0.25f, 0.5f, 0.75f}, 1e-6f);
}

TEST(EffectMain, EffectResultIsClampedBeforeTheCrossFadeButTheInputIsNot) {
    // Premultiplied values outside 0..1 that a float host texture may well carry.
    const Input input(1, 1, {2.0f, -1.0f, 0.5f, 1.5f});
    Probe probe("\nvec4 effect( vec2 uv ) { return vec4( 3.0, -2.0, 0.25, 0.5 ); }\n");
    ASSERT_TRUE(probe.ready());
    const Pixel in = {2.0f, -1.0f, 0.5f, 1.5f};
    const Pixel clamped = {1.0f, 0.0f, 0.25f, 0.5f};
    struct Case {
        float mix;
        float weight; // of the effect side
    };
    const Case cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f},  {0.25f, 0.25f},
                          {2.5f, 1.0f}, {-1.0f, 0.0f}, {0.75f, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mix " + std::to_string(c.mix));
        fx::Frame frame = effecttest::frameFor(1, 1, input, nullptr);
        frame.mix = c.mix;
        Pixel want;
        for (int i = 0; i < 4; ++i) {
            want[i] = in[i] + (clamped[i] - in[i]) * c.weight;
        }
        // Float targets keep the blend as computed; only the order of operations may differ.
        expectPixel(probe.render(frame)[0], want, 1e-6f);
    }
}

TEST(EffectHeader, SrcPMClampsToTheBorderOfTheUsedAreaOfALargerTexture) {
    // 8 x 4 texture, the frame is its lower left 4 x 2; outside lies red the effect must not see
    // beyond the border. Inside, green and blue encode the texel.
    std::vector<float> texels;
    for (float y = 0.0f; y < 4.0f; y += 1.0f) {
        for (float x = 0.0f; x < 8.0f; x += 1.0f) {
            const bool used = x < 4.0f && y < 2.0f;
            texels.insert(texels.end(), {used ? 0.0f : 1.0f, used ? (x + 1) / 8.0f : 0.0f,
                                         used ? (y + 1) / 4.0f : 0.0f, 1.0f});
        }
    }
    const Input input(8, 4, texels, true, 4, 2);
    Probe probe("\nvec4 effect( vec2 uv ) { return srcPM( vec2( uP[ 0 ], uP[ 1 ] ) ); }\n", 2);
    ASSERT_TRUE(probe.ready());
    struct Case {
        float u, v;
        Pixel want;
    };
    // The border of the used area lies between texels; the position stays half a texel inside,
    // so no red from outside is ever mixed in: (1, 1) is the centre of texel (3, 1).
    const Case cases[] = {
        {0.125f, 0.25f, {0.0f, 0.125f, 0.25f, 1.0f}}, // centre of texel (0, 0)
        {-3.0f, -3.0f, {0.0f, 0.125f, 0.25f, 1.0f}},  // clamped to the corner (0, 0)
        {1.0f, 1.0f, {0.0f, 0.5f, 0.5f, 1.0f}},       {5.0f, 5.0f, {0.0f, 0.5f, 0.5f, 1.0f}},
        {7.0f, 0.25f, {0.0f, 0.5f, 0.25f, 1.0f}},     // right border, row 0
        {0.625f, -9.0f, {0.0f, 0.375f, 0.25f, 1.0f}}, // bottom border under texel (2, 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + ", " + std::to_string(c.v));
        const float values[2] = {c.u, c.v};
        fx::Frame frame = effecttest::frameFor(1, 1, input, values);
        // llvmpipe filters with 8-bit weights; these samples need only halves and wholes.
        expectPixel(probe.render(frame)[0], c.want, 1.0f / 512.0f);
    }
}

TEST(EffectHeader, SrcRGBOfATransparentPixelIsBlack) {
    const Input input(
        3, 1, {0.3f, 0.2f, 0.1f, 0.0f, 0.3f, 0.2f, 0.1f, 0.00005f, 0.25f, 0.1f, 0.05f, 0.5f},
        false);
    Probe probe("\nvec4 effect( vec2 uv ) { return vec4( srcRGB( uv ), 1.0 ); }\n");
    ASSERT_TRUE(probe.ready());
    const std::vector<Pixel> out = probe.render(effecttest::frameFor(3, 1, input, nullptr));
    expectPixel(out[0], {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
    expectPixel(out[1], {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
    expectPixel(out[2], {0.5f, 0.2f, 0.1f, 1.0f}, 1e-6f);
}

TEST(EffectHeader, ScanVPeriodIsTheHeightOver640ButAtLeastTwoPixelsFromEachPixelsLeftEdge) {
    const Input input(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
    Probe probe("\nvec4 effect( vec2 uv ) { return vec4( scanV( uv * uRes, uP[ 0 ] ), 0.0, 0.0, "
                "1.0 ); }\n",
                1);
    ASSERT_TRUE(probe.ready());
    struct Case {
        int height;
        float period; // pixels
    };
    const Case cases[] = {{1280, 2.0f}, {1920, 3.0f}, {640, 2.0f}, {3200, 5.0f}, {480, 2.0f}};
    constexpr int kWidth = 12;
    for (const Case& c : cases) {
        for (float amount : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(std::to_string(c.height) + " high, amount " + std::to_string(amount));
            const float values[1] = {amount};
            const std::vector<Pixel> out =
                probe.render(effecttest::frameFor(kWidth, c.height, input, values));
            for (int y : {0, c.height / 2, c.height - 1}) {
                for (int x = 0; x < kWidth; ++x) {
                    const float got = out[static_cast<size_t>(y * kWidth + x)][0];
                    if (amount == 0.0f) {
                        ASSERT_EQ(got, 1.0f) << x; // no stripes at all, not almost none
                        continue;
                    }
                    // The stripe is taken at the pixel's left edge, x.
                    const double s =
                        0.5 + 0.5 * std::cos(6.2831853 * x / static_cast<double>(c.period));
                    // The GPU's cosine is accurate to a few ulps of its argument.
                    ASSERT_NEAR(got, 1.0 - static_cast<double>(amount) * 0.22 * s, 2e-5) << x;
                }
            }
        }
    }
}

TEST(EffectHeader, AutoLevelStretchesARangeButNeverByMoreThanOneOver0_08) {
    const Input input(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
    Probe probe("\nvec4 effect( vec2 uv ) { return vec4( autoLevel( uP[ 0 ], vec3( uP[ 1 ], uP[ 2 "
                "], uP[ 3 ] ) ), 0.0, 0.0, 1.0 ); }\n",
                4);
    ASSERT_TRUE(probe.ready());
    struct Case {
        float l, low, middle, high, want;
    };
    const Case cases[] = {
        {0.54f, 0.5f, 0.51f, 0.52f, 0.5f}, // narrow range: divided by 0.08
        {0.58f, 0.5f, 0.5f, 0.5f, 1.0f},   {0.46f, 0.5f, 0.5f, 0.5f, 0.0f},
        {0.45f, 0.2f, 0.5f, 0.7f, 0.5f},   {0.3f, 0.2f, 0.95f, 0.7f, 0.2f}, // middle unused
        {0.9f, 0.2f, 0.5f, 0.7f, 1.0f},    {0.1f, 0.2f, 0.5f, 0.7f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.l));
        const float values[4] = {c.l, c.low, c.middle, c.high};
        EXPECT_NEAR(probe.render(effecttest::frameFor(1, 1, input, values))[0][0], c.want, 1e-6f);
    }
}

} // namespace
