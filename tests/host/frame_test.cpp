// Frames drawn through ProcessOpenGL into the host's framebuffer: the pass-through at "Mix" 0,
// inputs larger than their content, every pixel drawn and premultiplied, and resizing. Nothing
// depends on what the effect draws, so the same tests hold for any library. Every GL call into
// the plug-in is followed by the host's state check (see PluginInstance).
#include "tests/support/host_instances.h"
#include "tests/support/host_pictures.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using hosttest::differingPixels;
using hosttest::parameterIndex;
using hosttest::plugin;
using hosttest::premultipliedCard;

using Frames = hosttest::InstanceTest;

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

TEST_F(Frames, EffectDrawsEveryPixelPremultiplied) {
    // At its defaults an effect replaces every pixel of the host's framebuffer (none keeps the
    // clear colour, which no effect of a premultiplied card can make) and keeps colours
    // premultiplied, frame after frame.
    const host::Image card = premultipliedCard(160, 90);
    host::PluginInstance& fx = instantiate(card.width, card.height);
    const host::InputTexture& in = input(card, card.width, card.height);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        fx.framebuffer().clear(1.0f, 0.0f, 1.0f, 0.0f);
        ASSERT_EQ(fx.process(in), FF_SUCCESS);
        const host::Image out = fx.readOutput();
        size_t undrawn = 0;
        size_t overAlpha = 0;
        for (size_t i = 0; i < out.rgba.size(); i += 4) {
            undrawn += out.rgba[i] == 255 && out.rgba[i + 1] == 0 && out.rgba[i + 2] == 255 &&
                       out.rgba[i + 3] == 0;
            overAlpha += out.rgba[i] > out.rgba[i + 3] || out.rgba[i + 1] > out.rgba[i + 3] ||
                         out.rgba[i + 2] > out.rgba[i + 3];
        }
        EXPECT_EQ(undrawn, 0u);
        EXPECT_EQ(overAlpha, 0u) << "output must stay premultiplied";
    }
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
