// "Delay Picture" keeps copies of the pictures it may show; "Live" keeps none: turning the option
// off frees them. Linux: the GL objects are counted by the test process's census
// (tests/support). Usage: qorfx_cutout_timing_census_test <QORFX_Cutout>.
#include "tests/subject_e2e/cutout_timing_clip.h"
#include "tests/subject_e2e/probe_session.h"
#include "tests/support/gl_object_census.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace subjecttest {
namespace {

constexpr int kFramesPerStep = 30;

bool anyOpaque(const host::Image& image) {
    for (size_t i = 3; i < image.rgba.size(); i += 4) {
        if (image.rgba[i] == 255) {
            return true;
        }
    }
    return false;
}

TEST(CutoutDelayPictureCensus, LiveAgainFreesTheDelayedPictures) {
    std::string error;
    TimingClip clip;
    ASSERT_TRUE(clip.load(error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(clip.frame(0), kAiPerson, error)) << error;
    const FFUInt32 timing = hosttest::parameterIndex("Timing");
    census::GLObjectCensus census; // after the instance initialised GLEW
    int k = 0;
    const auto run = [&] {
        for (int n = 0; n < kFramesPerStep; ++n, ++k) {
            session.showPicture(clip.frame(k));
            if (session.frame() != FF_SUCCESS) {
                return false;
            }
        }
        return true;
    };
    // Live until its first result has come (the output shows the person, "Transparent" shows
    // nothing before) and a while after: the counts to come back to.
    int frames = 0;
    while (!anyOpaque(session.instance().readOutput())) {
        ASSERT_LT(frames, kResultFrameBudget) << "no result within the frame budget";
        ASSERT_TRUE(run());
        frames += kFramesPerStep;
    }
    ASSERT_TRUE(run());
    const census::GLObjectCounts live = census.live();

    ASSERT_EQ(session.instance().setParameter(timing, float(kTimingDelayPicture)), FF_SUCCESS);
    ASSERT_TRUE(run());
    const census::GLObjectCounts delayed = census.live();
    EXPECT_GT(delayed.textures, live.textures)
        << "\"Delay Picture\" kept no picture: the test shows nothing";

    ASSERT_EQ(session.instance().setParameter(timing, float(kTimingLive)), FF_SUCCESS);
    ASSERT_TRUE(run());
    EXPECT_EQ(census.live(), live)
        << "live " << census::describe(live) << ", now " << census::describe(census.live());
    EXPECT_TRUE(session.otherLines().empty()) << session.otherLines().front();
}

} // namespace
} // namespace subjecttest
