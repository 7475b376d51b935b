// The subject analysis inside the plug-in instance: what an effect that sets UsesSubject
// receives per "Person" mode, when the worker thread exists, and that the posterize record
// never starts any of it.
#include "effects/posterize/posterize_info.h"
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/pass_effect.h"
#include "fx/subject/subject.h"
#include "plugin/fx_plugin.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/process_threads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The clock the plug-in reads through testClock. frame() adds a tenth of a second before each host
// frame, so every frame sees a later, known time.
double gNow = 10.0;
double testClock() {
    return gNow;
}

// Threads of this process right now.
size_t threadCount() {
    // Counts every thread of the process, not just the plug-in's. The tests therefore compare
    // against a baseline taken before the instance is made.
    return subjecttest::processThreads().size();
}

// Shows what reached the shader: red the mask, green uPerson, blue uHasPerson.
constexpr const char* kShowSubjectBody =
    "vec4 effect( vec2 uv ) { return vec4( person( uv ), uPerson, uHasPerson, 1.0 ); }\n";

// This array has one entry, so values[0] in wantsSubject is "Amount". The count of 1 in both
// EffectInfo records matches it.
const fx::ParamDesc kParams[] = {
    {"Amount", fx::kParamStandard, 0.5f, "Look", nullptr, "0|10|%.1f"},
};

// An effect that uses the subject only while its "Amount" is above one half.
class SometimesSubject : public fx::PassEffect {
public:
    using fx::PassEffect::PassEffect;
    // The comparison is strict, so the default of 0.5 does not want the subject. The worker test
    // relies on 0.25 not wanting it and 0.75 wanting it.
    bool wantsSubject(const float* values) override { return values[0] > 0.5f; }
};

// These are declared ahead because each record names its factory and each factory passes its own
// record back to the effect.
fx::Effect* createShowSubject();
fx::Effect* createSometimes();
const fx::EffectInfo kShowSubject = {
    "Sbj1", "Show Subject",   "show-subject", "", fx::UsesSubject | fx::WantsFace, kParams,
    1,      createShowSubject};
const fx::EffectInfo kSometimes = {"Sbj2", "Sometimes Subject", "sometimes-subject",
                                   "",     fx::UsesSubject,     kParams,
                                   1,      createSometimes};
fx::Effect* createShowSubject() {
    return new fx::PassEffect(kShowSubject, kShowSubjectBody);
}
fx::Effect* createSometimes() {
    return new SometimesSubject(kSometimes, kShowSubjectBody);
}

// Every analysis fails at once: no network runs and no result ever arrives.
void failAnalysis() {
    // Because every analysis throws, no result ever arrives. So uHasPerson (blue) reads 0 in every
    // case below.
    throw std::runtime_error("no analysis in these tests");
}

constexpr int kSize = 16;

class SubjectHookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook is set before any instance exists, so no plug-in can start an analysis with
        // anything else. TearDown clears it after the instance is gone.
        fx::gAnalysisHook = failAnalysis;
        // Alpha rises along x; colour premultiplied.
        std::vector<uint8_t> pixels;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Worked values: x = 0 gives 8, x = 5 gives 88, and x = 15 gives 248. All four
                // channels are equal, so white premultiplied by alpha is just alpha in every
                // channel.
                const auto a = static_cast<uint8_t>(x * 16 + 8);
                pixels.insert(pixels.end(), {a, a, a, a});
            }
        }
        ASSERT_TRUE(input_.create(kSize, kSize, GL_RGBA8, true, false, pixels.data()));
        ASSERT_TRUE(output_.create(kSize, kSize, GL_RGBA8, false, false));
        texture_ = {kSize, kSize, kSize, kSize, input_.id};
        gltest::takeLogLines();
    }
    void TearDown() override {
        // DeInitGL runs here only while the instance still exists. Tests that call DeInitGL
        // themselves reset plugin_ afterwards, so it is not called twice.
        if (plugin_ != nullptr) {
            EXPECT_EQ(plugin_->DeInitGL(), FF_SUCCESS);
            plugin_.reset();
        }
        input_.release();
        output_.release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        fx::gAnalysisHook = nullptr;
        // This check runs last, so a GL error left by any step of the test fails here.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    FxPlugin& make(const fx::EffectInfo& info) {
        plugin_ = std::make_unique<FxPlugin>(info, testClock);
        const FFGLViewportStruct viewport = {0, 0, kSize, kSize};
        EXPECT_EQ(plugin_->InitGL(&viewport), FF_SUCCESS);
        return *plugin_;
    }

    // One host frame; the output pixel at (x, 8).
    std::vector<uint8_t> frame(int x = 5) {
        gNow += 0.1;
        FFGLTextureStruct* inputs[1] = {&texture_};
        // One input, drawn into the output's framebuffer as the host's target.
        ProcessOpenGLStruct data = {1, inputs, output_.fbo};
        EXPECT_EQ(plugin_->ProcessOpenGL(&data), FF_SUCCESS);
        glBindFramebuffer(GL_FRAMEBUFFER, output_.fbo);
        // Reads row 8 at column x. The default column 5 has input alpha 88.
        std::vector<uint8_t> pixel = gltest::readRGBA8(x, 8, 1, 1);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return pixel;
    }

    fx::Texture input_;
    fx::RenderTarget output_;
    FFGLTextureStruct texture_ = {};
    std::unique_ptr<FxPlugin> plugin_;
};

TEST_F(SubjectHookup, PosterizeInstanceStartsNoThreadAndDeclaresNoSubjectParameter) {
    const size_t before = threadCount();
    FxPlugin& plugin = make(posterize::kPosterizeInfo);
    // Only the effect's own parameters are exposed, consistent with both subject indices being -1
    // below.
    EXPECT_EQ(plugin.GetNumParams(), 8u) << "the posterize table and Mix";
    EXPECT_EQ(plugin.personIndex(), -1);
    EXPECT_EQ(plugin.edgeSoftIndex(), -1);
    for (int i = 0; i < 20; ++i) {
        frame();
        EXPECT_EQ(threadCount(), before) << "frame " << i;
    }
    EXPECT_EQ(plugin.DeInitGL(), FF_SUCCESS);
    plugin_.reset();
    EXPECT_EQ(threadCount(), before);
}

TEST_F(SubjectHookup, PersonModeDecidesWhatTheEffectReceives) {
    FxPlugin& plugin = make(kShowSubject);
    ASSERT_GE(plugin.personIndex(), 0);
    const auto person = static_cast<FFUInt32>(plugin.personIndex());
    // Edge softness immediately follows Person, with a default of 0.25.
    EXPECT_EQ(plugin.edgeSoftIndex(), plugin.personIndex() + 1);
    EXPECT_EQ(plugin.GetFloatParameter(static_cast<FFUInt32>(plugin.edgeSoftIndex())), 0.25f);
    // Input alpha at column 5: 5 * 16 + 8.
    constexpr uint8_t kAlpha = 88;
    struct Case {
        float value; // stored unrounded; the mode is the nearest option, halves upwards
        uint8_t mask, personFlag;
        const char* what;
    };
    // Judging by the labels, the options are 0 Auto, 1 AI Person, 2 Input Alpha and 3 Whole Frame.
    // Rounding works like this: 1.5 becomes 2, 1.49 becomes 1, and 2.5 becomes 3. The mask may be
    // off by one; the flags must match exactly.
    const Case cases[] = {
        {3.0f, 255, 0, "Whole Frame: the white mask, uPerson 0"},
        {2.0f, kAlpha, 255, "Input Alpha"},
        {1.5f, kAlpha, 255, "1.5 rounds to Input Alpha"},
        {1.49f, 0, 255, "1.49 rounds to AI Person: empty before the first result"},
        {2.5f, 255, 0, "2.5 rounds to Whole Frame"},
        {0.0f, 0, 255, "Auto: empty before the first result"},
    };
    for (const Case& c : cases) {
        plugin.SetFloatParameter(person, c.value);
        const std::vector<uint8_t> pixel = frame();
        EXPECT_NEAR(pixel[0], c.mask, 1) << c.what;
        EXPECT_EQ(pixel[1], c.personFlag) << c.what;
        EXPECT_EQ(pixel[2], 0) << c.what << ": uHasPerson without a result";
    }
}

TEST_F(SubjectHookup, WorkerRunsFromTheFirstAnalysedFrameUntilDeInitGL) {
    const size_t before = threadCount();
    FxPlugin& plugin = make(kSometimes);
    const auto person = static_cast<FFUInt32>(plugin.personIndex());
    // Whole Frame, with "Amount" still at its default of 0.5: this frame must not start a thread.
    plugin.SetFloatParameter(person, 3.0f);
    frame();
    EXPECT_EQ(threadCount(), before) << "the whole frame needs no analysis";

    // The effect does not want the subject this frame: the instance's own white mask, no step.
    plugin.SetFloatParameter(person, 1.0f);
    // Mode 1.0 is AI Person, but an Amount of 0.25 is not above one half, so wantsSubject returns
    // false.
    plugin.SetFloatParameter(0, 0.25f);
    std::vector<uint8_t> pixel = frame();
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(threadCount(), before);

    // Now 0.75 > 0.5, so the effect wants the subject. This first analysed frame starts exactly
    // one worker, and the ten frames after it must start no more.
    plugin.SetFloatParameter(0, 0.75f);
    pixel = frame();
    EXPECT_EQ(pixel[0], 0) << "the person mask, empty so far";
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(threadCount(), before + 1) << "one worker";
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_EQ(threadCount(), before + 1) << "still one worker";

    // DeInitGL is called here so the thread count can be checked right after it. Resetting plugin_
    // afterwards keeps TearDown from deinitialising a second time.
    EXPECT_EQ(plugin.DeInitGL(), FF_SUCCESS);
    EXPECT_EQ(threadCount(), before) << "DeInitGL joined the worker";
    plugin_.reset();
}

} // namespace
