// Frames drawn through ProcessOpenGL into the host's framebuffer: the pass-through at "Mix" 0,
// inputs larger than their content, several instances at once and resizing. Every GL call into
// the plug-in is followed by the host's state check (see PluginInstance).
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using hosttest::parameterIndex;
using hosttest::plugin;

// The test card with an alpha ramp across it, colours premultiplied as hosts send them.
host::Image premultipliedCard(int width, int height) {
    host::Image card = host::makeTestCard(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = card.pixel(x, y);
            const int alpha = 40 + (215 * x) / (width > 1 ? width - 1 : 1);
            for (int c = 0; c < 3; ++c) {
                p[c] = uint8_t((p[c] * alpha + 127) / 255);
            }
            p[3] = uint8_t(alpha);
        }
    }
    return card;
}

// Number of pixels whose RGBA differs at all.
size_t differingPixels(const host::Image& a, const host::Image& b) {
    if (a.width != b.width || a.height != b.height) {
        return size_t(-1);
    }
    size_t count = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        count += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] ||
                 a.rgba[i + 2] != b.rgba[i + 2] || a.rgba[i + 3] != b.rgba[i + 3];
    }
    return count;
}

class Frames : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& instance : instances_) {
            if (instance->isInstantiated()) {
                EXPECT_EQ(instance->deinstantiate(), FF_SUCCESS);
            }
            EXPECT_TRUE(instance->stateFailures().empty())
                << ::testing::PrintToString(instance->stateFailures());
        }
        for (auto& input : inputs_) {
            input->release();
        }
        // Nothing went wrong, so the plug-in had nothing to say, and nothing on another thread.
        for (const host::LogLine& line : host::HostLog::take()) {
            ADD_FAILURE() << "unexpected log line: " << line.text;
        }
    }

    host::PluginInstance& instantiate(int width, int height) {
        instances_.push_back(std::make_unique<host::PluginInstance>(plugin()));
        std::string error;
        EXPECT_TRUE(instances_.back()->instantiate(width, height, error)) << error;
        return *instances_.back();
    }

    const host::InputTexture& input(const host::Image& content, int hardwareWidth,
                                    int hardwareHeight) {
        inputs_.push_back(std::make_unique<host::InputTexture>());
        std::string error;
        EXPECT_TRUE(inputs_.back()->create(content, hardwareWidth, hardwareHeight, error)) << error;
        return *inputs_.back();
    }

    std::vector<std::unique_ptr<host::PluginInstance>> instances_;
    std::vector<std::unique_ptr<host::InputTexture>> inputs_;
};

TEST_F(Frames, PassThroughAtMixZeroIsBitExact) {
    struct Case {
        float mix;
        int hardwareWidth; // the texture may be larger than the frame it holds
        int hardwareHeight;
    };
    const Case cases[] = {{0.0f, 96, 54}, {0.002f, 96, 54}, {0.0f, 128, 64}, {0.001f, 200, 100}};
    const host::Image card = premultipliedCard(96, 54);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mix " << c.mix << ", texture " << c.hardwareWidth
                                          << "x" << c.hardwareHeight);
        host::PluginInstance& fx = instantiate(card.width, card.height);
        const host::InputTexture& in = input(card, c.hardwareWidth, c.hardwareHeight);
        ASSERT_EQ(fx.setParameter(parameterIndex("Mix"), c.mix), FF_SUCCESS);
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(fx.process(in), FF_SUCCESS);
            EXPECT_EQ(differingPixels(fx.readOutput(), card), 0u) << "frame " << frame;
        }
    }
}

TEST_F(Frames, EffectDrawsEveryPixelAndKeepsAlpha) {
    const host::Image card = premultipliedCard(160, 90);
    host::PluginInstance& fx = instantiate(card.width, card.height);
    const host::InputTexture& in = input(card, card.width, card.height);
    fx.framebuffer().clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(fx.process(in), FF_SUCCESS);
    const host::Image out = fx.readOutput();
    // The print differs from the photo almost everywhere; alpha passes through untouched.
    EXPECT_GT(differingPixels(out, card), out.rgba.size() / 4 / 2);
    size_t alphaChanged = 0;
    size_t overAlpha = 0;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        alphaChanged += out.rgba[i + 3] != card.rgba[i + 3];
        overAlpha += out.rgba[i] > out.rgba[i + 3] || out.rgba[i + 1] > out.rgba[i + 3] ||
                     out.rgba[i + 2] > out.rgba[i + 3];
    }
    EXPECT_EQ(alphaChanged, 0u);
    EXPECT_EQ(overAlpha, 0u) << "output must stay premultiplied";
}

TEST_F(Frames, InstancesRunSideBySideWithoutDisturbingEachOther) {
    // Grain off: a still input then gives the same picture every frame.
    const host::Image card = host::makeTestCard(120, 68);
    const host::InputTexture& in = input(card, 128, 128);
    struct Setting {
        int width;
        int height;
        float inks;
        float levels;
    };
    const Setting settings[] = {{120, 68, 0.0f, 1.0f}, {60, 34, 1.0f, 0.2f}, {200, 90, 5.0f, 0.6f}};
    std::vector<host::PluginInstance*> fx;
    for (const Setting& s : settings) {
        fx.push_back(&instantiate(s.width, s.height));
        ASSERT_EQ(fx.back()->setParameter(parameterIndex("Grain"), 0.0f), FF_SUCCESS);
        ASSERT_EQ(fx.back()->setParameter(parameterIndex("Inks"), s.inks), FF_SUCCESS);
        ASSERT_EQ(fx.back()->setParameter(parameterIndex("Levels"), s.levels), FF_SUCCESS);
    }
    // Each alone first, then all interleaved over several frames.
    std::vector<host::Image> alone;
    for (host::PluginInstance* instance : fx) {
        ASSERT_EQ(instance->process(in), FF_SUCCESS);
        alone.push_back(instance->readOutput());
    }
    for (int frame = 0; frame < 3; ++frame) {
        for (size_t i = 0; i < fx.size(); ++i) {
            ASSERT_EQ(fx[i]->process(in), FF_SUCCESS);
        }
    }
    for (size_t i = 0; i < fx.size(); ++i) {
        EXPECT_EQ(differingPixels(fx[i]->readOutput(), alone[i]), 0u) << "instance " << i;
    }
    // Destroying one leaves the others working.
    ASSERT_EQ(fx[1]->deinstantiate(), FF_SUCCESS);
    ASSERT_EQ(fx[0]->process(in), FF_SUCCESS);
    ASSERT_EQ(fx[2]->process(in), FF_SUCCESS);
    EXPECT_EQ(differingPixels(fx[2]->readOutput(), alone[2]), 0u);
}

TEST_F(Frames, InputSizeMayChangeFromFrameToFrame) {
    // Hosts hand over whatever texture the layer below produced, frame by frame.
    host::PluginInstance& fx = instantiate(48, 30);
    ASSERT_EQ(fx.setParameter(parameterIndex("Mix"), 0.0f), FF_SUCCESS);
    const host::Image same = premultipliedCard(48, 30);
    const host::InputTexture& small = input(premultipliedCard(24, 15), 32, 16);
    const host::InputTexture& exact = input(same, 64, 64);
    const host::InputTexture& large = input(premultipliedCard(96, 60), 96, 60);
    for (const host::InputTexture* in : {&small, &exact, &large, &exact}) {
        ASSERT_EQ(fx.process(*in), FF_SUCCESS);
    }
    EXPECT_EQ(differingPixels(fx.readOutput(), same), 0u);
}

TEST_F(Frames, ResizedInstanceDrawsTheNewSize) {
    const host::Image card = premultipliedCard(80, 40);
    const host::InputTexture& in = input(card, 80, 40);
    host::PluginInstance& fx = instantiate(40, 20);
    ASSERT_EQ(fx.setParameter(parameterIndex("Mix"), 0.0f), FF_SUCCESS);
    ASSERT_EQ(fx.process(in), FF_SUCCESS);
    ASSERT_EQ(fx.resize(80, 40), FF_SUCCESS);
    fx.framebuffer().clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(fx.process(in), FF_SUCCESS);
    // The pass-through at the input's own size is exact, so the whole new area was drawn.
    EXPECT_EQ(differingPixels(fx.readOutput(), card), 0u);
}

TEST_F(Frames, HostCallsBetweenFramesAreAccepted) {
    const host::Image card = host::makeTestCard(64, 36);
    const host::InputTexture& in = input(card, 64, 36);
    host::PluginInstance& fx = instantiate(64, 36);
    // The per-frame calls of a typical host before each ProcessOpenGL.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(fx.setTime(frame / 60.0), FF_SUCCESS);
        EXPECT_EQ(fx.setBeatInfo(128.0f, 0.25f * float(frame)), FF_SUCCESS);
        ASSERT_EQ(fx.process(in), FF_SUCCESS);
    }
    // Odd beat values are the plug-in's to ignore; the next frame still renders.
    fx.setBeatInfo(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    fx.setBeatInfo(0.0f, 2.0e6f);
    EXPECT_EQ(fx.process(in), FF_SUCCESS);
}

} // namespace
