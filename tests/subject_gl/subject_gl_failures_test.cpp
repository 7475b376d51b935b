// GL failures and malformed results inside the subject analysis's GL half, seen from the host: a
// readback that cannot be mapped, a mask texture that cannot be made, a published mask shorter than
// its size. Each is skipped where it happens, logged once per process and kind, and after every
// frame the host finds no GL error and the state it expects. The worker is parked and its side
// played through SubjectTestAccess, so every frame is deterministic; the GL call hook fails the
// calls.
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/pass_effect.h"
#include "fx/subject/subject.h"
#include "plugin/fx_plugin.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/host_gl_state.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Reaches the subject an instance owns.
struct FxPluginTestAccess {
    static fx::Subject& subject(FxPlugin& plugin) { return plugin.subject_; }
};

namespace {

using Access = fx::SubjectTestAccess;

double gNow = 10.0;
double testClock() {
    return gNow;
}

// Red: the subject mask the effect receives.
constexpr const char* kShowMaskBody =
    "vec4 effect( vec2 uv ) { return vec4( person( uv ), 0.0, 0.0, 1.0 ); }\n";
fx::Effect* createShowMask();
const fx::EffectInfo kShowMask = {"SbjF",          "Show Mask", "show-mask", "",
                                  fx::UsesSubject, nullptr,     0,           createShowMask};
fx::Effect* createShowMask() {
    return new fx::PassEffect(kShowMask, kShowMaskBody);
}

fx::SubjectInfo result(float x0) {
    fx::SubjectInfo info;
    info.hasPerson = true;
    info.box[0] = x0;
    info.personLum[1] = x0;
    return info;
}

constexpr int kSize = 16;

class SubjectGLFailures : public ::testing::Test {
protected:
    void SetUp() override {
        gltest::takeLogLines();
        const std::vector<uint8_t> grey(kSize * kSize * 4, 200);
        ASSERT_TRUE(input_.create(kSize, kSize, GL_RGBA8, true, false, grey.data()));
        ASSERT_TRUE(output_.create(kSize, kSize, GL_RGBA8, false, false));
        texture_ = {kSize, kSize, kSize, kSize, input_.id};
        plugin_ = std::make_unique<FxPlugin>(kShowMask, testClock);
        const FFGLViewportStruct viewport = {0, 0, kSize, kSize};
        ASSERT_EQ(plugin_->InitGL(&viewport), FF_SUCCESS);
        plugin_->SetFloatParameter(static_cast<FFUInt32>(plugin_->personIndex()),
                                   fx::kSubjectAiPerson);
        Access::parkWorker(subject());
    }
    void TearDown() override {
        EXPECT_EQ(plugin_->DeInitGL(), FF_SUCCESS);
        plugin_.reset();
        input_.release();
        output_.release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    fx::Subject& subject() { return FxPluginTestAccess::subject(*plugin_); }

    // One host frame, checked as a host checks it; returns the mask value the effect drew.
    int frame() {
        gNow += 0.1;
        FFGLTextureStruct* inputs[1] = {&texture_};
        ProcessOpenGLStruct data = {1, inputs, output_.fbo};
        EXPECT_EQ(plugin_->ProcessOpenGL(&data), FF_SUCCESS);
        gltest::expectHostGLState("ProcessOpenGL", {output_.fbo, {0, 0, kSize, kSize}});
        glFinish(); // the readbacks are done by the next frame
        uint8_t pixel[4] = {};
        glBindFramebuffer(GL_FRAMEBUFFER, output_.fbo);
        glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glBindFramebuffer(GL_FRAMEBUFFER, output_.fbo);
        return pixel[0];
    }

    fx::Texture input_;
    fx::RenderTarget output_;
    FFGLTextureStruct texture_ = {};
    std::unique_ptr<FxPlugin> plugin_;
};

TEST_F(SubjectGLFailures, ReadbackThatCannotBeMappedIsDroppedAndReportedOnce) {
    {
        gltest::GLCallCounter hook;
        hook.failBufferMaps();
        for (int i = 0; i < 6; ++i) {
            frame();
            EXPECT_FALSE(Access::handOff(subject()).pending) << "frame " << i;
        }
        EXPECT_GE(hook.failedCalls(), 4) << "a capture and a failed map every other frame";
        EXPECT_LE(Access::capturesInFlight(subject()), 1) << "failed slots are free again";
    }
    EXPECT_EQ(gltest::takeLogLines(),
              std::vector<std::string>{"analysis readback failed (GL 0x0502)"});

    // Maps work again: the next completed readback reaches the worker.
    for (int i = 0; i < 3 && !Access::handOff(subject()).pending; ++i) {
        frame();
    }
    EXPECT_TRUE(Access::handOff(subject()).pending);
}

TEST_F(SubjectGLFailures, MaskTextureThatCannotBeMadeSkipsTheIntakeAndIsReportedOnce) {
    Access::publish(subject(), result(0.1f), 4, 4, std::vector<uint8_t>(16, 255));
    EXPECT_EQ(frame(), 255);
    {
        gltest::GLCallCounter hook;
        hook.failTextureImages(GL_R8, 8, 6);
        for (int i = 0; i < 3; ++i) {
            Access::publish(subject(), result(0.5f), 8, 6, std::vector<uint8_t>(48, 0));
            EXPECT_EQ(frame(), 0) << "no mask to refine until one is made";
            EXPECT_EQ(Access::target(subject()).box[0], 0.1f) << "the numbers stay too";
        }
        EXPECT_EQ(hook.failedCalls(), 3) << "each new result tries once";
        EXPECT_EQ(hook.textureUploads(), 0) << "nothing is uploaded into a texture without storage";
    }
    EXPECT_EQ(gltest::takeLogLines(),
              std::vector<std::string>{"analysis mask upload failed (GL 0x0501)"});

    Access::publish(subject(), result(0.5f), 8, 6, std::vector<uint8_t>(48, 255));
    EXPECT_EQ(frame(), 255);
    EXPECT_EQ(Access::netMask(subject()).width, 8);
    EXPECT_EQ(Access::target(subject()).box[0], 0.5f);
}

TEST_F(SubjectGLFailures, MaskShorterThanItsSizeSkipsTheWholeIntake) {
    Access::publish(subject(), result(0.1f), 4, 4, std::vector<uint8_t>(16, 255));
    EXPECT_EQ(frame(), 255);
    const uint64_t wholeSerial = Access::consumedSerial(subject());

    Access::publish(subject(), result(0.5f), 8, 8, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(frame(), 255) << "the last whole mask stays";
    EXPECT_EQ(Access::consumedSerial(subject()), wholeSerial + 1) << "looked at once";
    EXPECT_EQ(Access::netMask(subject()).width, 4) << "the texture is not made again";
    EXPECT_EQ(Access::netMask(subject()).height, 4);
    EXPECT_EQ(Access::target(subject()).box[0], 0.1f) << "nor the numbers taken";
    EXPECT_EQ(subject().current().personLum[1], 0.1f);
    EXPECT_TRUE(gltest::takeLogLines().empty());
}

} // namespace
