// After its first frame the plug-in's frame path, parameter changes included, neither allocates
// heap memory nor asks GL for uniform locations. Allocations are counted by the allocation
// counter's replacement of operator new and malloc, which the dlopen'ed plug-in binds to; uniform
// queries by the GL call counter, which wraps GLEW's shared entry points that the plug-in calls
// through the same libGLEW. Usage: qorfx_perframe_test <path of the plug-in library>.
#include "host/ffgl_host.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/plugin_environment.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kCountedFrames = 40;

// ---- the fixture: the process's plug-in, one input ---------------------------------------------

class PerFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(alloc_count::mapPluginModule(hosttest::pluginPath().c_str()));
        input_ = std::make_unique<host::InputTexture>();
        ASSERT_TRUE(input_->create(host::makeTestCard(kWidth, kHeight), 512, 256, error)) << error;
    }

    static void TearDownTestSuite() {
        if (input_) {
            input_->release();
            input_.reset();
        }
    }

    void SetUp() override {
        mix_ = hosttest::plugin().findParameter("Mix");
        ASSERT_NE(mix_, FF_FAIL);
        count_ = hosttest::plugin().parameterCount();
        ASSERT_NE(count_, FF_FAIL);
    }

    // One host frame: new values for every parameter (mix as given), new beat info, then
    // ProcessOpenGL. Values stay away from the pass-through threshold unless mix says so.
    FFResult frame(host::PluginInstance& instance, int n, float mix) const {
        for (FFUInt32 i = 0; i < count_; ++i) {
            const float value = i == mix_ ? mix : float((n * 7 + int(i) * 3) % 10) / 9.0f;
            if (instance.setParameter(i, value) != FF_SUCCESS) {
                return FF_FAIL;
            }
        }
        if (instance.setBeatInfo(100.0f + float(n), float(n) * 0.25f) != FF_SUCCESS) {
            return FF_FAIL;
        }
        return instance.process(*input_);
    }

    static std::unique_ptr<host::InputTexture> input_;
    FFUInt32 mix_ = 0;
    FFUInt32 count_ = 0;
};

std::unique_ptr<host::InputTexture> PerFrame::input_;

TEST_F(PerFrame, NoHeapAllocationAfterTheFirstFrame) {
    host::PluginInstance instance(hosttest::plugin());
    std::string error;
    alloc_count::start();
    const bool instantiated = instance.instantiate(kWidth, kHeight, error);
    const alloc_count::Counts atInstantiate = alloc_count::stop().counts;
    ASSERT_TRUE(instantiated) << error;
    // The counter sees the plug-in: making an instance allocates.
    EXPECT_GT(atInstantiate.plugin, 0);

    // Only what a host does per call: bind its framebuffer, call plugMain.
    instance.setStateChecks(false);
    ASSERT_EQ(frame(instance, 0, 1.0f), FF_SUCCESS);

    bool processed = true;
    alloc_count::start();
    for (int n = 1; n <= kCountedFrames; ++n) {
        processed = frame(instance, n, 1.0f) == FF_SUCCESS && processed;
    }
    const alloc_count::Counts effectFrames = alloc_count::stop().counts;
    EXPECT_TRUE(processed);
    EXPECT_EQ(effectFrames.plugin, 0);
    EXPECT_EQ(effectFrames.host, 0);
    std::printf("allocations by the GL implementation in %d frames: %lld\n", kCountedFrames,
                static_cast<long long>(effectFrames.other));

    // The first passed-through frame runs the copy program for the first time: its uniforms
    // were looked up when it was linked.
    alloc_count::start();
    ASSERT_EQ(frame(instance, 0, 0.0f), FF_SUCCESS);
    const alloc_count::Counts firstPassThrough = alloc_count::stop().counts;
    EXPECT_EQ(firstPassThrough.plugin, 0);
    EXPECT_EQ(firstPassThrough.host, 0);

    // Switching between pass-through and effect (and so resuming the effect) every few frames.
    alloc_count::start();
    for (int n = 1; n <= kCountedFrames; ++n) {
        processed = frame(instance, n, (n / 3) % 2 == 0 ? 0.0f : 0.8f) == FF_SUCCESS && processed;
    }
    const alloc_count::Counts switching = alloc_count::stop().counts;
    EXPECT_TRUE(processed);
    EXPECT_EQ(switching.plugin, 0);
    EXPECT_EQ(switching.host, 0);

    instance.setStateChecks(true);
    EXPECT_EQ(instance.deinstantiate(), FF_SUCCESS);
}

TEST_F(PerFrame, NoUniformLocationQueryAfterTheFirstFrame) {
    std::string error;
    // The plug-in loads GLEW's entry points on its first instantiation; swap only after that, or
    // the load would put the real function back.
    {
        host::PluginInstance first(hosttest::plugin());
        ASSERT_TRUE(first.instantiate(kWidth, kHeight, error)) << error;
        EXPECT_EQ(first.deinstantiate(), FF_SUCCESS);
    }
    gltest::GLCallCounter calls;
    int counted = 0;
    const auto newQueries = [&calls, &counted] {
        const int total = calls.uniformLocationQueries();
        const int fresh = total - counted;
        counted = total;
        return fresh;
    };

    host::PluginInstance instance(hosttest::plugin());
    ASSERT_TRUE(instance.instantiate(kWidth, kHeight, error)) << error;
    ASSERT_EQ(frame(instance, 0, 1.0f), FF_SUCCESS);
    // A fresh program looks its uniforms up once; seeing that proves the swap reaches the plug-in.
    EXPECT_GT(newQueries(), 0);

    for (int n = 1; n <= kCountedFrames; ++n) {
        ASSERT_EQ(frame(instance, n, 1.0f), FF_SUCCESS);
    }
    EXPECT_EQ(newQueries(), 0);

    ASSERT_EQ(frame(instance, 0, 0.0f), FF_SUCCESS);
    EXPECT_EQ(newQueries(), 0) << "the first passed-through frame";

    for (int n = 1; n <= kCountedFrames; ++n) {
        ASSERT_EQ(frame(instance, n, (n / 3) % 2 == 0 ? 0.0f : 0.8f), FF_SUCCESS);
    }
    EXPECT_EQ(newQueries(), 0);
    EXPECT_EQ(instance.deinstantiate(), FF_SUCCESS);
}

} // namespace
