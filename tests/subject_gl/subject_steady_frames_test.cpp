// Once warm, the GL thread's subject step allocates nothing: captures, hand-offs to the worker
// (whose analyses fail at once, so the storage swaps keep going at full speed), result intake
// with mask uploads, easing and the mask pass all reuse what the first frames made.
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/subject/subject.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

void skipAnalysis() {
    throw std::runtime_error("no analysis in this test");
}

// Every way of capturing: for an idle worker, every frame (with the motion passes and the
// delayed pictures), and every frame tracking people (tiles, regions and their masks).
enum class Capture { kForAnIdleWorker, kEveryFrame, kTrackingPeople };
class SubjectSteadyFrames : public ::testing::TestWithParam<Capture> {};

TEST_P(SubjectSteadyFrames, GLThreadAllocatesNothingOnceWarm) {
    const bool everyFrame = GetParam() != Capture::kForAnIdleWorker;
    const bool tracking = GetParam() == Capture::kTrackingPeople;
    fx::gAnalysisHook = skipAnalysis;
    fx::RenderTarget host;
    ASSERT_TRUE(host.create(4, 4, GL_RGBA8, false, false));
    fx::Texture input;
    const std::vector<uint8_t> pixels(64 * 36 * 4, 180);
    ASSERT_TRUE(input.create(64, 36, GL_RGBA8, true, false, pixels.data()));
    fx::Subject subject;
    subject.setCaptureInFlight(everyFrame);
    subject.setTracksPeople(tracking);
    subject.setDelayPicture(everyFrame && !tracking); // people are tracked only live
    ASSERT_TRUE(subject.initGL());

    // Results as the worker would publish them, made before counting starts.
    fx::SubjectInfo person;
    person.hasPerson = true;
    person.hasFace = true;
    person.face[2] = 0.6f;
    std::vector<std::vector<uint8_t>> masks(40, std::vector<uint8_t>(256 * 144, 200));
    std::vector<std::vector<uint8_t>> regionMasks(
        tracking ? 40 : 0, std::vector<uint8_t>(fx::kStageRegionSide * fx::kStageRegionSide, 220));

    const float uvMax[2] = {1.0f, 1.0f};
    double now = 1.0;
    int captures = 0;
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (i % 4 == 0 && !masks.empty()) {
                fx::SubjectTestAccess::publish(subject, person, 256, 144, std::move(masks.back()),
                                               fx::SubjectTestAccess::captureSerial(subject));
                masks.pop_back(); // frees nothing: the moved-from vector holds no storage
            }
            if (i % 4 == 2 && !regionMasks.empty()) {
                fx::SubjectTestAccess::publishRegion(
                    subject, i % fx::kStageMaxRegions, {0.2f, 0.1f, 0.4f, 0.7f},
                    std::move(regionMasks.back()), fx::SubjectTestAccess::captureSerial(subject));
                regionMasks.pop_back();
            }
            const double before = fx::SubjectTestAccess::lastCapture(subject);
            now += 0.05; // beyond the capture interval: every idle frame captures
            subject.process(input.id, uvMax, 64, 36, fx::kSubjectAiPerson, 0.25f, true, now, 0.05,
                            host.fbo);
            captures += fx::SubjectTestAccess::lastCapture(subject) != before ? 1 : 0;
            glFinish();
            // Time for the worker to take the hand-off and finish with it.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    };
    frames(40);
    ASSERT_GT(captures, 10) << "the worker did not keep up: the steady state was not reached";

    captures = 0;
    alloc_count::start();
    frames(80);
    const alloc_count::Result result = alloc_count::stop();
    EXPECT_EQ(result.counts.ours(), 0);
    EXPECT_GT(captures, 20) << "captures and hand-offs went on while counting";

    subject.releaseGL();
    input.release();
    host.release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fx::gAnalysisHook = nullptr;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Capture, SubjectSteadyFrames,
                         ::testing::Values(Capture::kForAnIdleWorker, Capture::kEveryFrame,
                                           Capture::kTrackingPeople),
                         [](const ::testing::TestParamInfo<Capture>& param) {
                             switch (param.param) {
                             case Capture::kForAnIdleWorker:
                                 return "ForAnIdleWorker";
                             case Capture::kEveryFrame:
                                 return "EveryFrame";
                             default:
                                 return "TrackingPeople";
                             }
                         });

} // namespace
