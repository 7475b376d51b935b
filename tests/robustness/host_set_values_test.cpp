// Hosts set values from threads of their own: the beat from an audio thread, parameters from a UI
// or network thread, while the GL thread is inside a frame of the same instance. Frames run with
// the subject analysis on while a second thread sets the beat and every parameter; the
// ThreadSanitizer run turns any unguarded value into a failure, and every frame must see the tempo
// and bar phase of one and the same beat.
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/pass_effect.h"
#include "plugin/fx_plugin.h"
#include "tests/support/beat_pairs.h"
#include "tests/support/gl_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testbeats::kBeats;
using testbeats::phaseOf;
using testbeats::tempoOf;

const fx::ParamDesc kParams[] = {
    {"Amount", fx::kParamStandard, 0.5f, "Look", nullptr, "0|10|%.1f"},
    {"Switch", fx::kParamToggle, 0.0f, "Look", nullptr, nullptr},
    {"Shape", fx::kParamOption, 1.0f, "Look", "Round|Square|Star", nullptr},
    {"Kick", fx::kParamEvent, 0.0f, "Look", nullptr, nullptr},
};

std::atomic<int> gTornBeats{0};
std::atomic<int> gEffectFrames{0};

// Checks on the GL thread what each frame received.
class BeatWatcher : public fx::PassEffect {
public:
    using fx::PassEffect::PassEffect;

protected:
    void preRender(const fx::Frame& frame) override {
        gEffectFrames.fetch_add(1, std::memory_order_relaxed);
        if (testbeats::beatOf(frame.bpm, frame.barPhase) < 0) {
            gTornBeats.fetch_add(1, std::memory_order_relaxed);
        }
    }
};

constexpr const char* kBody =
    "vec4 effect( vec2 uv ) { return vec4( person( uv ), uP[0], uBeat, 1.0 ); }\n";

fx::Effect* createWatcher();
const fx::EffectInfo kWatcherInfo = {
    "HsVl", "Host Set Values", "host-set-values", "", fx::UsesSubject | fx::WantsFace, kParams,
    4,      createWatcher};
fx::Effect* createWatcher() {
    return new BeatWatcher(kWatcherInfo, kBody);
}

constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr auto kSetterRuns = std::chrono::milliseconds(2500);

TEST(HostSetValues, BeatAndEveryParameterSetFromAnotherThreadWhileFramesRunWithTheAnalysis) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 4), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 37) % 200);
    }
    fx::Texture input;
    fx::RenderTarget output;
    ASSERT_TRUE(input.create(kWidth, kHeight, GL_RGBA8, true, false, pixels.data()));
    ASSERT_TRUE(output.create(kWidth, kHeight, GL_RGBA8, false, false));
    FFGLTextureStruct texture = {kWidth, kHeight, kWidth, kHeight, input.id};

    auto plugin = std::make_unique<FxPlugin>(kWatcherInfo);
    const FFGLViewportStruct viewport = {0, 0, kWidth, kHeight};
    ASSERT_EQ(plugin->InitGL(&viewport), FF_SUCCESS);
    const auto parameters = static_cast<FFUInt32>(plugin->GetNumParams());
    ASSERT_EQ(parameters, 7u) << "four of the effect's, Mix, Person, Edge Soft";
    gTornBeats = 0;
    gEffectFrames = 0;

    std::atomic<bool> setterDone{false};
    std::thread setter([&] {
        const auto end = std::chrono::steady_clock::now() + kSetterRuns;
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            const int n = round % kBeats;
            plugin->SetBeatInfo(tempoOf(n), phaseOf(n));
            for (FFUInt32 index = 0; index < parameters; ++index) {
                // Options go up to their last element; Mix drops to 0 now and then, so
                // pass-through frames come between effect frames.
                const float value =
                    static_cast<float>((round + static_cast<int>(index)) % 8) / 7.0f;
                plugin->SetFloatParameter(index,
                                          index == static_cast<FFUInt32>(plugin->personIndex())
                                              ? static_cast<float>(round % 4)
                                              : value);
                plugin->GetFloatParameter(index);
            }
        }
        setterDone = true;
    });

    int frames = 0;
    while (!setterDone) {
        FFGLTextureStruct* inputs[1] = {&texture};
        ProcessOpenGLStruct data = {1, inputs, output.fbo};
        ASSERT_EQ(plugin->ProcessOpenGL(&data), FF_SUCCESS);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frames;
        ++frames;
    }
    setter.join();

    EXPECT_GT(frames, 0);
    EXPECT_GT(gEffectFrames.load(), 0) << "some frames ran the effect, not only the pass-through";
    EXPECT_EQ(gTornBeats.load(), 0) << "frames saw a tempo with another beat's phase";
    EXPECT_EQ(plugin->DeInitGL(), FF_SUCCESS);
    plugin.reset();
    input.release();
    output.release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
