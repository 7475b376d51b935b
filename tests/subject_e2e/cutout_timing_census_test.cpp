// "Delay Picture" keeps copies of the pictures it may show; "Live" keeps none: turning the option
// off frees them. Linux: the GL objects are counted by the test process's census
// (tests/support). Usage: qorfx_cutout_timing_census_test <QORFX_Cutout>.
#include "tests/subject_e2e/cutout_timing_clip.h"
#include "tests/subject_e2e/probe_session.h"
#include "tests/support/gl_object_census.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace subjecttest {
namespace {

constexpr int kFramesPerStep = 30;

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
    // Live until its own objects exist and its results come: the counts to come back to.
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(run());
    }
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
