// Memory running out inside an instance's GL work: in InitGL, and in the first effect frames,
// where the uniform caches fill, the subject analysis starts its worker and hands over its first
// readback. Every allocation of ours fails once, in turn, for an effect that uses the subject and
// for posterize. InitGL must fail with its one line and leave nothing behind; a frame may fail,
// or go on without the part that failed, but the host finds its GL state as it expects, the next
// frame renders, and de-initialisation leaves no GL object behind. No exception leaves the
// instance.
#include "effects/posterize/posterize_info.h"
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/pass_effect.h"
#include "fx/subject/subject.h"
#include "host/gl_state_check.h"
#include "plugin/fx_plugin.h"
#include "plugin/log_callback.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/gl_object_census.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/host_gl_state.h"
#include "tests/support/leak_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- The log, kept without allocating: lines arrive while allocations are failing.

constexpr size_t kLogSlots = 8;
std::array<std::array<char, 256>, kLogSlots> gLog;
size_t gLogCount = 0;

void FFGL_CALL receive(const char* line) {
    if (gLogCount < kLogSlots) {
        std::snprintf(gLog[gLogCount].data(), gLog[gLogCount].size(), "%s",
                      line != nullptr ? line : "");
    }
    ++gLogCount;
}

// The lines since the last call, without the worker's report of the analyses skipped on purpose.
std::vector<std::string> takeLog() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < gLogCount && i < kLogSlots; ++i) {
        if (std::strcmp(gLog[i].data(), "analysis frame skipped (exception)") != 0) {
            lines.emplace_back(gLog[i].data());
        }
    }
    gLogCount = 0;
    return lines;
}

// ---- The records.

const fx::ParamDesc kParams[] = {
    {"Amount", fx::kParamStandard, 0.5f, "Look", nullptr, "0|10|%.1f"},
};
// Reads every subject uniform, so that each reaches the uniform cache.
constexpr const char* kSubjectBody =
    "vec4 effect( vec2 uv ) { return vec4( person( uv ) * uPerson, uHasPerson + uHasFace,\n"
    "    uBox.x + uHead.z + uFace.y + uPLum.y + uFLum.z, 1.0 ); }\n";
fx::Effect* createSubjectPass();
const fx::EffectInfo kSubjectPass = {
    "Oom1", "Subject Pass",   "subject-pass", "", fx::UsesSubject | fx::WantsFace, kParams,
    1,      createSubjectPass};
fx::Effect* createSubjectPass() {
    return new fx::PassEffect(kSubjectPass, kSubjectBody);
}

// No network runs here: every analysis the worker starts fails at once.
void skipAnalysis() {
    throw std::runtime_error("no analysis in this test");
}

double gNow = 1.0;
double testClock() {
    return gNow;
}

constexpr FFGLuint kSize = 16;

class OutOfMemory : public ::testing::TestWithParam<const fx::EffectInfo*> {
protected:
    static void SetUpTestSuite() {
        SetLogCallback(receive);
        fx::gAnalysisHook = skipAnalysis;
    }
    static void TearDownTestSuite() {
        fx::gAnalysisHook = nullptr;
        SetLogCallback(nullptr);
    }
    void SetUp() override {
        ASSERT_TRUE(output_.create(kSize, kSize, GL_RGBA8, false, false));
        const std::vector<uint8_t> pixels(kSize * kSize * 4, 200);
        ASSERT_TRUE(input_.create(kSize, kSize, GL_RGBA8, true, false, pixels.data()));
        texture_ = {kSize, kSize, kSize, kSize, input_.id};
        takeLog();
    }
    void TearDown() override {
        input_.release();
        output_.release();
        host::resetHostGLState({0, {0, 0, kSize, kSize}});
    }

    host::HostGLExpectation hostState() const { return {output_.fbo, {0, 0, kSize, kSize}}; }

    void expectHostState(const char* what) const {
        gltest::expectHostGLState(what, hostState());
        host::resetHostGLState(hostState());
    }

    std::unique_ptr<FxPlugin> instance() const {
        auto plugin = std::make_unique<FxPlugin>(*GetParam(), testClock);
        const FFGLViewportStruct viewport = {0, 0, kSize, kSize};
        EXPECT_EQ(plugin->InitGL(&viewport), FF_SUCCESS);
        return plugin;
    }

    FFResult frame(FxPlugin& plugin) {
        gNow += 0.05; // beyond the capture interval: every idle frame captures
        FFGLTextureStruct* inputs[1] = {&texture_};
        ProcessOpenGLStruct data = {1, inputs, output_.fbo};
        host::resetHostGLState(hostState());
        return plugin.ProcessOpenGL(&data);
    }

    fx::Texture input_;
    fx::RenderTarget output_;
    FFGLTextureStruct texture_ = {};
};

TEST_P(OutOfMemory, InitGLReportsTheFailedInitAndLeavesNothingBehind) {
    const fx::EffectInfo& record = *GetParam();
    const std::string failedLine = std::string(record.name) + ": GL init failed";
    census::GLObjectCensus census;
    int64_t failures = 0;
    for (int64_t n = 1; n < 10000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of InitGL fails");
        auto plugin = std::make_unique<FxPlugin>(record, testClock);
        const FFGLViewportStruct viewport = {0, 0, kSize, kSize};
        host::resetHostGLState(hostState());
        alloc_count::start(n);
        const FFResult result = plugin->InitGL(&viewport);
        expectHostState("InitGL");
        plugin->DeInitGL();
        plugin.reset();
        const alloc_count::Result allocation = alloc_count::stop();
        const std::vector<std::string> lines = takeLog();
        if (!allocation.failed) {
            EXPECT_EQ(result, FF_SUCCESS);
            EXPECT_TRUE(lines.empty());
            break;
        }
        ++failures;
        EXPECT_EQ(result, FF_FAIL);
        EXPECT_EQ(lines, std::vector<std::string>{failedLine});
        EXPECT_EQ(allocation.live, 0) << "heap blocks left";
        EXPECT_EQ(census.live(), census::GLObjectCounts{}) << census::describe(census.live());
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(failures, 3) << "InitGL allocated almost nothing: was the counter used?";
    std::printf("%s: InitGL survived each of its %lld allocations failing\n", record.name,
                static_cast<long long>(failures));
}

TEST_P(OutOfMemory, EarlyEffectFramesLeaveTheHostStateCleanWhateverAllocationFails) {
    const fx::EffectInfo& record = *GetParam();
    const bool usesSubject = (record.flags & fx::UsesSubject) != 0;
    // The first frame fills the uniform caches and starts the worker; the second hands the
    // worker its first readback.
    for (int frameUnderTest = 0; frameUnderTest < 2; ++frameUnderTest) {
        census::GLObjectCensus census;
        int64_t failures = 0;
        for (int64_t n = 1; n < 10000; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of effect frame " +
                         std::to_string(frameUnderTest) + " fails");
            std::unique_ptr<FxPlugin> plugin = instance();
            for (int i = 0; i < frameUnderTest; ++i) {
                ASSERT_EQ(frame(*plugin), FF_SUCCESS);
                glFinish(); // as after the host's swap: the readback is complete next frame
            }
            alloc_count::start(n);
            const FFResult result = frame(*plugin);
            const alloc_count::Result allocation = alloc_count::stop();
            expectHostState("ProcessOpenGL");
            const std::vector<std::string> lines = takeLog();
            if (!allocation.failed) {
                EXPECT_EQ(result, FF_SUCCESS);
                EXPECT_TRUE(lines.empty());
                plugin->DeInitGL();
                break;
            }
            ++failures;
            // Only a worker that cannot start is worked around within the frame, and said so.
            const bool threadRefused =
                lines == std::vector<std::string>{"cannot start analysis thread"};
            EXPECT_TRUE(lines.empty() || (usesSubject && threadRefused)) << lines.front();
            EXPECT_EQ(result, threadRefused ? FF_SUCCESS : FF_FAIL);

            // The instance goes on.
            EXPECT_EQ(frame(*plugin), FF_SUCCESS);
            expectHostState("the next ProcessOpenGL");
            EXPECT_TRUE(takeLog().empty());
            EXPECT_EQ(plugin->DeInitGL(), FF_SUCCESS);
            plugin.reset();
            EXPECT_EQ(census.live(), census::GLObjectCounts{}) << census::describe(census.live());
            if (HasFailure()) {
                break;
            }
        }
        if (frameUnderTest == 0) {
            EXPECT_GT(failures, 3) << "the first frame allocated almost nothing";
        }
        std::printf("%s: effect frame %d survived each of its %lld allocations failing\n",
                    record.name, frameUnderTest, static_cast<long long>(failures));
    }
    EXPECT_FALSE(census::heapHasLeaks());
}

INSTANTIATE_TEST_SUITE_P(Records, OutOfMemory,
                         ::testing::Values(&kSubjectPass, &posterize::kPosterizeInfo),
                         [](const ::testing::TestParamInfo<const fx::EffectInfo*>& record) {
                             return (record.param->flags & fx::UsesSubject) != 0
                                        ? std::string("Subject")
                                        : std::string("Posterize");
                         });

} // namespace
