// The plug-in instance on a real context (Mesa llvmpipe through EGL): clock, frame record,
// pass-through, misuse, GL init failures and the state left for the host.
#include "ffgl/gl_loader.h"
#include "ffgl/plug_main.h"
#include "ffgl/plugin_info.h"
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/pass_effect.h"
#include "plugin/fx_plugin.h"
#include "plugin/fx_plugin_factory.h"
#include "plugin/log.h"
#include "tests/plugin/probe_effect.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/host_gl_state.h"
#include "tests/support/subject_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace shelltest {
namespace {

using gltest::getInt;

// The fake clock reading in seconds; tests set it before each ProcessOpenGL and SetUp puts it back
// to 100.
double gNow = 100.0;

// Given to every FxPlugin made in make, so the instance's time comes only from gNow.
double testClock() {
    return gNow;
}

// Clock readings are differences of doubles around 100 s.
constexpr double kClockTolerance = 1e-9;

// Declared ahead because kBrokenInfo names this factory while the factory's effect names
// kBrokenInfo.
fx::Effect* createBroken();
// A factory that yields no effect, which InitGL reports as "No Effect: GL init failed".
fx::Effect* createNothing() {
    return nullptr;
}

// Its shader returns an identifier that is never declared, so compiling it fails and InitGL logs
// the shader error first.
const fx::EffectInfo kBrokenInfo = {"Brk1", "Broken Probe", "broken-probe", "", 0, nullptr,
                                    0,      createBroken};
const fx::EffectInfo kNullEffectInfo = {"Nul1", "No Effect", "no-effect", "",
                                        0,      nullptr,     0,           createNothing};

fx::Effect* createBroken() {
    return new fx::PassEffect(kBrokenInfo,
                              "\nvec4 effect( vec2 uv ) { return notDeclaredAnywhere; }\n");
}

// A host-side input texture (RGBA8, linear, clamped) and output framebuffer.
struct HostSide {
    fx::Texture input;
    fx::RenderTarget output;
    // The FFGL input descriptor; inputs points at this member, so a test that changes texture
    // changes what data passes to the instance.
    FFGLTextureStruct texture = {};
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct data = {1, inputs, 0};
    std::vector<uint8_t> pixels;

    // The content is the lower-left contentW x contentH of a w x h texture.
    HostSide(int w, int h, int contentW, int contentH, int outW, int outH) {
        // The byte pattern (i * 37 + 11) % 251 makes neighbouring bytes differ (11, 48, 85, ...),
        // so a copy that is shifted or reads the wrong row fails the comparison.
        pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
        }
        EXPECT_TRUE(input.create(w, h, GL_RGBA8, true, false, pixels.data()));
        EXPECT_TRUE(output.create(outW, outH, GL_RGBA8, false, false));
        // Field order is content width, content height, hardware width, hardware height, handle;
        // the output framebuffer becomes the host's FBO.
        texture = {static_cast<FFUInt32>(contentW), static_cast<FFUInt32>(contentH),
                   static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), input.id};
        data.HostFBO = output.fbo;
    }
    ~HostSide() {
        input.release();
        output.release();
    }
    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;

    // Binds the output to read all of it, then binds 0 again so later state checks start from the
    // default framebuffer.
    std::vector<uint8_t> readOutput() {
        glBindFramebuffer(GL_FRAMEBUFFER, output.fbo);
        std::vector<uint8_t> out = gltest::readRGBA8(0, 0, output.color.width, output.color.height);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return out;
    }
};

// The state hosts expect after every InitGL, ProcessOpenGL and DeInitGL: their framebuffer bound
// and the viewport they gave the instance (the instances here draw over all of a 16 x 16 output).
void expectHostState(GLuint fbo, const char* after) {
    gltest::expectHostGLState(after, {fbo, {0, 0, 16, 16}});
}

class Instance : public ::testing::Test {
protected:
    // Clears the probe's records and drains log lines a previous test left behind.
    void SetUp() override {
        resetProbe();
        gNow = 100.0;
        gltest::takeLogLines();
    }
    // DeInitGL runs before the instance is destroyed; created equal to destroyed then shows every
    // effect made during the test was freed.
    void TearDown() override {
        if (plugin_ != nullptr) {
            plugin_->DeInitGL();
        }
        plugin_.reset();
        EXPECT_EQ(probe().created, probe().destroyed);
    }

    // Puts the host's default state and viewport in place before InitGL, as a host would; the
    // result is checked with EXPECT so callers expecting a failure keep running.
    FxPlugin& make(const fx::EffectInfo& info, FFGLuint w, FFGLuint h, FFResult expected) {
        plugin_ = std::make_unique<FxPlugin>(info, testClock);
        const FFGLViewportStruct viewport = {0, 0, w, h};
        host::resetHostGLState({0, viewport}); // as a host calls: its defaults, its viewport
        EXPECT_EQ(plugin_->InitGL(&viewport), expected);
        return *plugin_;
    }

    // Needs at least one rendered frame: the probe's record list must not be empty.
    const fx::Frame& lastFrame() { return probe().frames.back(); }

    std::unique_ptr<FxPlugin> plugin_;
};

TEST_F(Instance, ClockStartsAtZeroAndRestartsAfterAPause) {
    FxPlugin& plugin = make(kProbeInfo, 16, 16, FF_SUCCESS);
    HostSide host(8, 8, 8, 8, 16, 16);
    struct Step {
        double now;
        int64_t index;
        double time;
        double dt;
    };
    // Traced: 100.0 starts time at 0 with dt 1/60; 100.1 gives 0.1 and 0.1; the 1.5 s gap to 101.6
    // restarts time at 0 and dt is capped at 0.25; 101.65 is behind 101.7, so dt is 0 and time is
    // 0.05 after the restart; the 0.95 s gap to 102.6 keeps counting, time 1.0, dt capped at 0.25.
    const Step steps[] = {
        {100.0, 0, 0.0, 1.0 / 60.0},                        // first frame
        {100.1, 1, 0.1, 0.1},        {101.6, 2, 0.0, 0.25}, // 1.5 s pause: time restarts, dt capped
        {101.7, 3, 0.1, 0.1},        {101.65, 4, 0.05, 0.0}, // a clock that steps back gives dt 0
        {102.6, 5, 1.0, 0.25},                               // 0.95 s is no pause
    };
    for (const Step& step : steps) {
        gNow = step.now;
        ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
        EXPECT_EQ(lastFrame().frameIndex, step.index);
        EXPECT_NEAR(lastFrame().time, step.time, kClockTolerance) << "at " << step.now;
        EXPECT_NEAR(lastFrame().dt, step.dt, kClockTolerance) << "at " << step.now;
    }
}

TEST_F(Instance, FrameRecordCarriesTheHostState) {
    FxPlugin& plugin = make(kProbeInfo, 40, 30, FF_SUCCESS);
    HostSide host(8, 8, 8, 8, 40, 30);
    host.texture = {1920, 1080, 2048, 2048, host.input.id}; // as a host with padded textures
    plugin.SetBeatInfo(140.0f, 1.25f);
    plugin.SetFloatParameter(0, 0.75f);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    const fx::Frame& frame = lastFrame();
    EXPECT_EQ(frame.width, 40);
    EXPECT_EQ(frame.height, 30);
    EXPECT_EQ(frame.bpm, 140.0f);
    // The 1.25 given to SetBeatInfo is recorded as 0.25.
    EXPECT_EQ(frame.barPhase, 0.25f);
    EXPECT_EQ(frame.inputTexture, host.input.id);
    // uvMax is content over hardware size: 1920 / 2048 = 0.9375 and 1080 / 2048 = 0.52734375.
    EXPECT_EQ(frame.uvMax[0], 0.9375f);
    EXPECT_EQ(frame.uvMax[1], 0.52734375f);
    EXPECT_EQ(frame.hostFbo, host.output.fbo);
    EXPECT_FALSE(frame.subjectOn);
    ASSERT_NE(frame.subject, nullptr);
    subjecttest::expectSameNumbers(*frame.subject, fx::SubjectInfo{}, "no analysis");
    // The probe saw both parameter values: the one set here and the unset second at 1.0.
    EXPECT_EQ(probe().values.back(), (std::vector<float>{0.75f, 1.0f}));
    EXPECT_EQ(frame.mix, 1.0f);

    // The default mask: one white texel.
    ASSERT_NE(frame.maskTexture, 0u);
    EXPECT_NE(frame.maskTexture, host.input.id);
    // Wraps the instance's texture id only to read its one texel; this Texture is never released
    // here.
    fx::Texture mask;
    mask.id = frame.maskTexture;
    mask.width = 1;
    mask.height = 1;
    EXPECT_EQ(gltest::readR8(mask), std::vector<uint8_t>{255});
}

TEST_F(Instance, PassThroughIsExactAndResumeComesOnceWhenMixRises) {
    FxPlugin& plugin = make(kProbeInfo, 4, 4, FF_SUCCESS);
    HostSide host(8, 8, 4, 4, 4, 4); // the frame fills a quarter of its texture
    const FFUInt32 mix = static_cast<FFUInt32>(plugin.mixIndex());

    plugin.SetFloatParameter(mix, 0.0f);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    const std::vector<uint8_t> out = host.readOutput();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Output rows are 4 texels wide and input rows 8, so output (x, y) must equal
                // input (x, y): the copy takes exactly the content corner.
                ASSERT_EQ(out[static_cast<size_t>((y * 4 + x) * 4 + c)],
                          host.pixels[static_cast<size_t>((y * 8 + x) * 4 + c)])
                    << "pixel " << x << ", " << y << " channel " << c;
            }
        }
    }
    // Mix 0.002 still passes through while 0.0021 below renders, so the threshold lies between
    // them.
    plugin.SetFloatParameter(mix, 0.002f);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    EXPECT_TRUE(probe().frames.empty()) << "the effect is not called while passing through";

    plugin.SetFloatParameter(mix, 0.0021f);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    plugin.SetFloatParameter(mix, 0.0f);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    plugin.SetFloatParameter(mix, 1.0f);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);

    // Traced: frames 2 and 3 render after the rise to 0.0021 with one resume; frame 4 passes
    // through at mix 0; frame 5 renders after the next rise, making two.
    EXPECT_EQ(probe().resumesBeforeRender, (std::vector<int>{1, 1, 2}));
    ASSERT_EQ(probe().frames.size(), 3u);
    EXPECT_EQ(probe().frames[0].frameIndex, 2) << "passed-through frames count too";
    EXPECT_EQ(probe().frames[2].frameIndex, 5);
}

TEST_F(Instance, ResizeTakesEffectOnTheNextFrame) {
    FxPlugin& plugin = make(kProbeInfo, 16, 16, FF_SUCCESS);
    HostSide host(8, 8, 8, 8, 32, 16);
    const FFGLViewportStruct resized = {5, 7, 32, 16};
    // The resized viewport's x and y are 5 and 7, which the check below shows are not applied.
    ASSERT_EQ(plugin.Resize(&resized), FF_SUCCESS);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    EXPECT_EQ(lastFrame().width, 32);
    EXPECT_EQ(lastFrame().height, 16);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0) << "x and y of the host's viewport are never used";
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 16);
}

TEST_F(Instance, MisuseFailsBeforeAnyGLWork) {
    HostSide host(8, 8, 8, 8, 16, 16);
    // Never initialised; the test still calls DeInitGL on it at the end.
    FxPlugin idle(kProbeInfo, testClock); // never initialised

    FxPlugin& plugin = make(kProbeInfo, 16, 16, FF_SUCCESS);
    FFGLTextureStruct* noInput[1] = {nullptr};
    struct Case {
        const char* what;
        FxPlugin* instance;
        ProcessOpenGLStruct data;
        FFGLTextureStruct texture;
        bool nullData;
    };
    const FFGLTextureStruct good = host.texture;
    // Each case is one malformed call; for each, ProcessOpenGL must fail and leave the sentinel
    // state untouched.
    const Case cases[] = {
        {"before InitGL", &idle, host.data, good, false},
        {"null struct", &plugin, host.data, good, true},
        {"no inputs", &plugin, {0, host.inputs, host.output.fbo}, good, false},
        {"null input list", &plugin, {1, nullptr, host.output.fbo}, good, false},
        {"null input", &plugin, {1, noInput, host.output.fbo}, good, false},
        {"zero handle", &plugin, host.data, {8, 8, 8, 8, 0}, false},
        {"zero hardware width", &plugin, host.data, {8, 8, 0, 8, good.Handle}, false},
        {"zero hardware height", &plugin, host.data, {8, 8, 8, 0, good.Handle}, false},
    };
    // Sentinel state that any frame work would change (resetGLState, the framebuffer bind).
    GLuint sentinelFbo = 0;
    glGenFramebuffers(1, &sentinelFbo);
    for (const Case& c : cases) {
        // The sentinel state is set again before every case so each one is checked on its own.
        glBindFramebuffer(GL_FRAMEBUFFER, sentinelFbo);
        glViewport(1, 2, 3, 4);
        glActiveTexture(GL_TEXTURE3);
        glEnable(GL_BLEND);
        host.texture = c.texture;
        ProcessOpenGLStruct data = c.data;
        EXPECT_EQ(c.instance->ProcessOpenGL(c.nullData ? nullptr : &data), FF_FAIL) << c.what;
        EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(sentinelFbo)) << c.what;
        EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE3) << c.what;
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << c.what;
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 3) << c.what;
    }
    // Puts back the defaults the later checks and the next tests start from.
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &sentinelFbo);
    EXPECT_TRUE(probe().frames.empty());

    // None of them advanced the clock or the frame counter.
    host.texture = good;
    gNow = 105.0;
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    // Index 0 on the first valid frame shows none of the failed calls was counted.
    EXPECT_EQ(lastFrame().frameIndex, 0);
    EXPECT_EQ(lastFrame().time, 0.0);
    idle.DeInitGL();
}

TEST_F(Instance, EmptyViewportFailsButTheClockHasStarted) {
    // A 0 x 0 viewport still passes InitGL; only the frame fails.
    FxPlugin& plugin = make(kProbeInfo, 0, 0, FF_SUCCESS);
    HostSide host(8, 8, 8, 8, 16, 16);
    gNow = 10.0;
    EXPECT_EQ(plugin.ProcessOpenGL(&host.data), FF_FAIL);
    const FFGLViewportStruct resized = {0, 0, 16, 16};
    plugin.Resize(&resized);
    gNow = 10.5;
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    EXPECT_EQ(lastFrame().frameIndex, 0) << "the empty frame was not counted";
    // The clock started at the failed frame at 10.0, so 10.5 gives time 0.5, and the 0.5 s step is
    // capped to dt 0.25.
    EXPECT_NEAR(lastFrame().time, 0.5, kClockTolerance);
    EXPECT_NEAR(lastFrame().dt, 0.25, kClockTolerance);
}

TEST_F(Instance, GLInitFailureIsLoggedAtOnce) {
    struct Case {
        const fx::EffectInfo* info;
        bool probeInitResult;
        std::string firstLinePrefix;
        std::string lastLine;
    };
    // The broken shader logs its compile error before the summary line; the other two log only the
    // summary.
    const Case cases[] = {
        {&kBrokenInfo, true, "shader 'Broken Probe' (fs) failed: ", "Broken Probe: GL init failed"},
        {&kProbeInfo, false, "Probe: GL init failed", "Probe: GL init failed"},
        {&kNullEffectInfo, true, "No Effect: GL init failed", "No Effect: GL init failed"},
    };
    HostSide host(8, 8, 8, 8, 16, 16);
    for (const Case& c : cases) {
        probe().initResult = c.probeInitResult;
        FxPlugin& plugin = make(*c.info, 16, 16, FF_FAIL);
        // The lines arrived during InitGL, on this (the host's) thread: no frame needed.
        const std::vector<std::string> lines = gltest::takeLogLines();
        ASSERT_FALSE(lines.empty()) << c.lastLine;
        // rfind with position 0 returning 0 means the first line starts with the prefix.
        EXPECT_EQ(lines.front().rfind(c.firstLinePrefix, 0), 0u) << lines.front();
        EXPECT_EQ(lines.back(), c.lastLine);
        expectHostState(0, "a failed InitGL");
        EXPECT_EQ(plugin.ProcessOpenGL(&host.data), FF_FAIL);
        // DeInitGL after a failed InitGL succeeds, and succeeds again when repeated.
        EXPECT_EQ(plugin.DeInitGL(), FF_SUCCESS);
        EXPECT_EQ(plugin.DeInitGL(), FF_SUCCESS);
    }
}

TEST_F(Instance, WorkerLinesReachTheHostBeforeTheFrameWork) {
    FxPlugin& plugin = make(kProbeInfo, 16, 16, FF_SUCCESS);
    HostSide host(8, 8, 8, 8, 16, 16);
    std::vector<std::string> seenAtRender;
    // The probe records the log lines the host has received at the moment the effect renders.
    probe().onRender = [&] { seenAtRender = gltest::takeLogLines(); };
    std::thread worker([] {
        for (int i = 0; i < 40; ++i) {
            fx::log("analysis line %d", i);
        }
    });
    worker.join();
    // Lines logged on another thread are held until the next ProcessOpenGL delivers them.
    EXPECT_TRUE(gltest::takeLogLines().empty()) << "nothing before the next frame";
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    // Of the 40 lines logged, 32 arrive, the first 32 in order.
    ASSERT_EQ(seenAtRender.size(), 32u);
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(seenAtRender[i], "analysis line " + std::to_string(i));
    }
}

TEST_F(Instance, GLStateIsLeftAsHostsExpect) {
    FxPlugin& plugin = make(kProbeInfo, 16, 16, FF_SUCCESS);
    expectHostState(0, "InitGL");
    HostSide host(8, 8, 8, 8, 16, 16);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    expectHostState(host.output.fbo, "an effect frame");
    plugin.SetFloatParameter(static_cast<FFUInt32>(plugin.mixIndex()), 0.0f);
    ASSERT_EQ(plugin.ProcessOpenGL(&host.data), FF_SUCCESS);
    expectHostState(host.output.fbo, "a pass-through frame");
    // DeInitGL's check below expects framebuffer 0, so the test binds it here.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Made after the frames, so it counts only what DeInitGL deletes.
    gltest::GLCallCounter counter;
    EXPECT_EQ(plugin.DeInitGL(), FF_SUCCESS);
    expectHostState(0, "DeInitGL");
    const int deletedPrograms = counter.deletedPrograms();
    const int deletedArrays = counter.deletedVertexArrays();
    EXPECT_EQ(deletedPrograms, 1) << "the copy program (the probe effect has none)";
    EXPECT_EQ(deletedArrays, 1);
    EXPECT_EQ(plugin.DeInitGL(), FF_SUCCESS) << "twice in a row";
    EXPECT_EQ(counter.deletedPrograms(), deletedPrograms) << "nothing deleted twice";
    EXPECT_EQ(counter.deletedVertexArrays(), deletedArrays);
    // A deinitialised instance refuses frames.
    EXPECT_EQ(plugin.ProcessOpenGL(&host.data), FF_FAIL);
}

// The whole path a host takes, with the real GL loader: GLEW under EGL loads every entry point
// and reports that it found no GLX display, which the platform layer accepts.
TEST_F(Instance, InstantiatesThroughPlugMainUnderEGL) {
    ffgl::setGLLoader(nullptr);
    {
        // Registers the probe factory for plugMain for the length of this block.
        CFFGLPluginInfo registration(createFxPlugin<kProbeInfo>, kProbeInfo.id, kProbeInfo.name, 2,
                                     1, 1, 0, FF_EFFECT, kProbeInfo.description, "");
        FFMixed input;
        ASSERT_EQ(plugMain(FF_INITIALISE_V2, {0}, nullptr).UIntValue, FF_SUCCESS);
        EXPECT_EQ(probe().created, 1) << "the prototype";
        const FFGLViewportStruct viewport = {0, 0, 16, 16};
        input.PointerValue = const_cast<FFGLViewportStruct*>(&viewport);
        void* instance = plugMain(FF_INSTANTIATE_GL, input, nullptr).PointerValue;
        // plugMain reports failure as FF_FAIL in the pointer, so both FF_FAIL and null are ruled
        // out.
        ASSERT_NE(reinterpret_cast<uintptr_t>(instance), uintptr_t{FF_FAIL});
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(probe().initGL, 1);
        HostSide host(8, 8, 8, 8, 16, 16);
        input.PointerValue = &host.data;
        EXPECT_EQ(plugMain(FF_PROCESS_OPENGL, input, instance).UIntValue, FF_SUCCESS);
        EXPECT_EQ(probe().frames.size(), 1u);
        EXPECT_EQ(plugMain(FF_DEINSTANTIATE_GL, {0}, instance).UIntValue, FF_SUCCESS);
        EXPECT_EQ(plugMain(FF_DEINITIALISE, {0}, nullptr).UIntValue, FF_SUCCESS);
    }
    // Two effects: the prototype made at FF_INITIALISE_V2 and the instance's own; both are
    // destroyed by the end.
    EXPECT_EQ(probe().created, 2);
    EXPECT_EQ(probe().destroyed, 2);
    EXPECT_TRUE(ffgl::loadGLEntryPoints());
}

} // namespace
} // namespace shelltest
