// The plug-in's rendered frames, driven through plugMain by the headless host, against the CPU
// reference of the posterize effect. Usage: qorfx_render_test <path of the plug-in library>.
#include "posterize_reference.h"
#include "test_card.h"

#include "host/ffgl_host.h"
#include "tests/support/plugin_environment.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Level cuts flip a few pixels where the driver's float rounding (fused multiply-adds in the
// grain hash, reciprocal division in the unpremultiply) differs from the reference's.
constexpr double kMaxDifferingShare = 0.005; // of all pixels
constexpr int kDifferingAbove = 2;           // in 1/255 steps, any channel
constexpr double kMaxMeanDifference = 0.5;   // in 1/255 steps, over all channels

// The effect's own parameters in table order, then "Mix".
constexpr const char* kParameterNames[8] = {"Inks",        "Levels", "Balance",   "Smooth",
                                            "Misregister", "Grain",  "Scanlines", "Mix"};

struct RenderCase {
    const char* name;
    float params[7]; // Inks, Levels, Balance, Smooth, Misregister, Grain, Scanlines
    float mix;
    // Grain changes with effect time, which the host cannot set: such cases render the first
    // frame of a fresh instance, whose effect time is 0.
    bool firstFrame;
};

// Levels 0, 0.4, 0.6 and 1 give 2, 3, 4 and 5 levels; "Grain" is 0 unless the case renders a
// first frame.
const RenderCase kCases[] = {
    {"Riso Red/Blue, 5 levels", {0, 1.0f, 0.5f, 0.3f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"Pop Art, 4 levels", {1, 0.6f, 0.5f, 0.3f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"Mono Blue, 3 levels", {2, 0.4f, 0.5f, 0.3f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"Sunset, 2 levels", {3, 0.0f, 0.5f, 0.3f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"Mint, 5 levels, balance low", {4, 1.0f, 0.1f, 0.3f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"Neon, 4 levels, balance high", {5, 0.6f, 0.9f, 0.3f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"2 levels, balance low", {0, 0.0f, 0.0f, 0.3f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"3 levels, balance high", {0, 0.4f, 1.0f, 0.3f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"misregister 0", {1, 1.0f, 0.5f, 0.3f, 0.0f, 0, 0.7f}, 1.0f, false},
    {"misregister full", {1, 0.6f, 0.5f, 0.3f, 1.0f, 0, 0.7f}, 1.0f, false},
    {"smooth 0", {3, 1.0f, 0.5f, 0.0f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"smooth full", {3, 0.4f, 0.5f, 1.0f, 0.4f, 0, 0.7f}, 1.0f, false},
    {"scanlines 0", {2, 1.0f, 0.5f, 0.3f, 0.4f, 0, 0.0f}, 1.0f, false},
    {"scanlines full", {2, 0.6f, 0.5f, 0.3f, 0.4f, 0, 1.0f}, 1.0f, false},
    {"half mix", {5, 1.0f, 0.5f, 0.3f, 0.4f, 0, 0.7f}, 0.5f, false},
    {"grain full, first frame", {0, 1.0f, 0.5f, 0.3f, 0.4f, 1.0f, 0.7f}, 1.0f, true},
    {"grain default, first frame", {4, 0.4f, 0.5f, 0.3f, 1.0f, 0.4f, 0.7f}, 1.0f, true},
};

const RenderCase& findCase(const char* name) {
    for (const RenderCase& c : kCases) {
        if (std::string(c.name) == name) {
            return c;
        }
    }
    std::abort();
}

struct Difference {
    double differingShare = 0.0; // pixels with a channel more than kDifferingAbove off
    double meanDifference = 0.0; // 1/255 steps over all channels
    int worst = 0;
    int worstX = 0;
    int worstY = 0;
};

Difference compare(const host::Image& rendered, const std::vector<float>& expected) {
    Difference d;
    size_t differing = 0;
    double sum = 0.0;
    for (int y = 0; y < rendered.height; ++y) {
        for (int x = 0; x < rendered.width; ++x) {
            const uint8_t* got = rendered.pixel(x, y);
            const float* want = &expected[(size_t(y) * size_t(rendered.width) + size_t(x)) * 4];
            int largest = 0;
            for (int c = 0; c < 4; ++c) {
                const int diff = std::abs(int(got[c]) - int(reference::toUnorm8(want[c])));
                sum += diff;
                largest = std::max(largest, diff);
            }
            if (largest > kDifferingAbove) {
                ++differing;
            }
            if (largest > d.worst) {
                d.worst = largest;
                d.worstX = x;
                d.worstY = y;
            }
        }
    }
    const double pixels = double(rendered.width) * double(rendered.height);
    d.differingShare = double(differing) / pixels;
    d.meanDifference = sum / (pixels * 4.0);
    return d;
}

host::Image contentOf(const reference::InputTexture& frame) {
    host::Image image(frame.contentWidth, frame.contentHeight);
    for (int y = 0; y < frame.contentHeight; ++y) {
        std::copy_n(&frame.rgba[size_t(y) * size_t(frame.width) * 4],
                    size_t(frame.contentWidth) * 4, image.pixel(0, y));
    }
    return image;
}

// The process's plug-in (tests/support/plugin_environment), driven through a headless host.
class PosterizeRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hosttest::context().isCurrent());
        for (int i = 0; i < 8; ++i) {
            index_[i] = hosttest::plugin().findParameter(kParameterNames[i]);
            ASSERT_NE(index_[i], FF_FAIL) << kParameterNames[i];
        }
    }

    void setCase(host::PluginInstance& instance, const RenderCase& c) const {
        for (int i = 0; i < 7; ++i) {
            ASSERT_EQ(instance.setParameter(index_[i], c.params[i]), FF_SUCCESS);
        }
        ASSERT_EQ(instance.setParameter(index_[7], c.mix), FF_SUCCESS);
    }

    // Renders each case with the input placed in a textureWidth x textureHeight allocation and
    // compares it with the reference.
    void expectCasesMatch(const std::vector<const RenderCase*>& cases, int frameWidth,
                          int frameHeight, int textureWidth, int textureHeight, int outputWidth,
                          int outputHeight) {
        const reference::InputTexture frame = reference::makePosterizeCard(frameWidth, frameHeight);
        const reference::InputTexture texture = reference::placeInTexture(
            frame, textureWidth, textureHeight, host::InputTexture::kOutsideMarker.data());
        std::string error;
        host::InputTexture input;
        ASSERT_TRUE(input.create(contentOf(frame), textureWidth, textureHeight, error)) << error;

        host::PluginInstance running(hosttest::plugin());
        ASSERT_TRUE(running.instantiate(outputWidth, outputHeight, error)) << error;
        for (const RenderCase* c : cases) {
            SCOPED_TRACE(c->name);
            host::PluginInstance fresh(hosttest::plugin());
            host::PluginInstance* instance = &running;
            if (c->firstFrame) {
                ASSERT_TRUE(fresh.instantiate(outputWidth, outputHeight, error)) << error;
                instance = &fresh;
            }
            ASSERT_NO_FATAL_FAILURE(setCase(*instance, *c));
            ASSERT_EQ(instance->process(input), FF_SUCCESS);
            const host::Image rendered = instance->readOutput();
            EXPECT_TRUE(instance->stateFailures().empty()) << instance->stateFailures().front();

            reference::PosterizeSettings settings;
            std::copy_n(c->params, 7, settings.params);
            settings.mix = c->mix;
            settings.time = 0.0f;
            const Difference d = compare(
                rendered, reference::renderPosterize(texture, outputWidth, outputHeight, settings));
            std::printf("%-30s %4d x %-4d differing %.3f %%, mean %.3f / 255, worst %d\n", c->name,
                        outputWidth, outputHeight, 100.0 * d.differingShare, d.meanDifference,
                        d.worst);
            EXPECT_LE(d.differingShare, kMaxDifferingShare)
                << "worst pixel (" << d.worstX << ", " << d.worstY << ") off by " << d.worst;
            EXPECT_LT(d.meanDifference, kMaxMeanDifference);
            if (c->firstFrame) {
                EXPECT_EQ(fresh.deinstantiate(), FF_SUCCESS);
            }
        }
        EXPECT_EQ(running.deinstantiate(), FF_SUCCESS);
        input.release();
    }

    FFUInt32 index_[8] = {};
};

TEST_F(PosterizeRender, EveryCaseMatchesTheReferenceOnASmallOutput) {
    std::vector<const RenderCase*> cases;
    for (const RenderCase& c : kCases) {
        cases.push_back(&c);
    }
    expectCasesMatch(cases, 480, 270, 480, 270, 480, 270);
}

TEST_F(PosterizeRender, ScaledInputInALargerTextureMatchesTheReference) {
    expectCasesMatch({&findCase("Riso Red/Blue, 5 levels"), &findCase("misregister full"),
                      &findCase("smooth full"), &findCase("grain full, first frame")},
                     400, 240, 512, 256, 480, 270);
}

// A shorter side of 1080 pixels is the size the effect's pixel measures are given for.
TEST_F(PosterizeRender, FullHdOutputMatchesTheReference) {
    expectCasesMatch({&findCase("Riso Red/Blue, 5 levels"), &findCase("misregister full"),
                      &findCase("grain default, first frame")},
                     1920, 1080, 2048, 2048, 1920, 1080);
}

// "Scanlines" lays fine vertical stripes whose period is 2 pixels on every output up to 1280
// lines high: on flat grey, neighbouring columns alternate between the ink and 0.78 of it (the
// darkest factor 1 - 0.22 at 100 %). Each size is one row; "Grain" 0 keeps the frame flat.
TEST_F(PosterizeRender, ScanlinesAlternateColumnsAtTheCommonOutputSizes) {
    struct Size {
        int width, height;
    };
    constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};
    constexpr double kDarkFactor = 0.78;
    constexpr double kTolerance = 2.0; // 1/255 steps: both columns are rounded to 8 bits
    const RenderCase stripes{
        "flat grey, scanlines full", {0, 1.0f, 0.5f, 0.3f, 0.4f, 0, 1.0f}, 1.0f, false};
    for (const Size size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        host::Image grey(size.width, size.height);
        for (size_t i = 0; i < grey.rgba.size(); i += 4) {
            grey.rgba[i] = grey.rgba[i + 1] = grey.rgba[i + 2] = 128;
            grey.rgba[i + 3] = 255;
        }
        std::string error;
        host::InputTexture input;
        ASSERT_TRUE(input.create(grey, error)) << error;
        host::PluginInstance instance(hosttest::plugin());
        ASSERT_TRUE(instance.instantiate(size.width, size.height, error)) << error;
        setCase(instance, stripes);
        ASSERT_EQ(instance.process(input), FF_SUCCESS);
        const host::Image rendered = instance.readOutput();
        EXPECT_EQ(instance.deinstantiate(), FF_SUCCESS);
        input.release();

        // Column 0 starts a stripe: the even columns are the dark ones.
        const uint8_t* dark = rendered.pixel(0, size.height / 2);
        const uint8_t* light = rendered.pixel(1, size.height / 2);
        std::printf("%dx%d flat grey, columns: dark %d/%d/%d, light %d/%d/%d\n", size.width,
                    size.height, dark[0], dark[1], dark[2], light[0], light[1], light[2]);
        ASSERT_GE(*std::max_element(light, light + 3), 100) << "the ink is too dark to tell";
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(dark[c], kDarkFactor * light[c], kTolerance) << "channel " << c;
        }
        // Every column is its kind's colour, over the whole frame.
        size_t off = 0;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const uint8_t* want = x % 2 == 0 ? dark : light;
                const uint8_t* got = rendered.pixel(x, y);
                for (int c = 0; c < 4; ++c) {
                    off += std::abs(int(got[c]) - int(want[c])) > 1;
                }
            }
        }
        EXPECT_EQ(off, 0u);
    }
}

// Hosts may leave anything in the part of their texture outside the frame; it must never show,
// neither in the effect's blur taps at the frame's edge nor in a scaled pass-through.
TEST_F(PosterizeRender, TextureOutsideTheFrameNeverShows) {
    const reference::InputTexture frame = reference::makePosterizeCard(400, 240);
    std::string error;
    host::InputTexture input;
    ASSERT_TRUE(input.create(contentOf(frame), 512, 256, error)) << error;
    for (const float mix : {1.0f, 0.0f}) {
        SCOPED_TRACE(testing::Message() << "mix " << mix);
        host::PluginInstance instance(hosttest::plugin());
        ASSERT_TRUE(instance.instantiate(480, 270, error)) << error;
        RenderCase c = findCase("smooth full");
        c.mix = mix;
        setCase(instance, c);
        ASSERT_EQ(instance.process(input), FF_SUCCESS);
        const host::Image withMarker = instance.readOutput();

        // Fill everything outside the frame with another colour.
        std::vector<uint8_t> other(size_t(512) * 256 * 4);
        for (size_t i = 0; i < other.size(); i += 4) {
            other[i + 1] = 255;
            other[i + 3] = 255;
        }
        glBindTexture(GL_TEXTURE_2D, input.handle());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 400, 0, 112, 256, GL_RGBA, GL_UNSIGNED_BYTE,
                        other.data());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 240, 400, 16, GL_RGBA, GL_UNSIGNED_BYTE, other.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        ASSERT_EQ(instance.process(input), FF_SUCCESS);
        const host::Image withOther = instance.readOutput();
        size_t differing = 0;
        for (size_t i = 0; i < withMarker.rgba.size(); i += 4) {
            differing += std::memcmp(&withMarker.rgba[i], &withOther.rgba[i], 4) != 0;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(instance.deinstantiate(), FF_SUCCESS);
        // Put the marker back for the next round.
        input.release();
        ASSERT_TRUE(input.create(contentOf(frame), 512, 256, error)) << error;
    }
    input.release();
}

} // namespace
