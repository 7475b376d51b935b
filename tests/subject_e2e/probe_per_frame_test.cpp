// Steady frames of the subject probe, through plugMain, allocate nothing in the plug-in on the
// host's thread: the subject step with its captures, hand-offs and result intakes, the probe's
// pass and its log lines (formatted into a fixed buffer and handed to the host at once). The
// worker's allocations happen on its own thread and are not counted here. Linux, outside the
// sanitizer builds (see tests/support/allocation_counter.h). Usage: qorfx_probe_per_frame_test
// <QORFX_SubjectProbe>.
#include "tests/subject_e2e/probe_session.h"
#include "tests/subject_e2e/subject_photos.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace subjecttest {
namespace {

TEST(ProbePerFrame, SteadyFramesWithResultsAndLogLinesAllocateNothingInThePlugin) {
    ASSERT_TRUE(alloc_count::mapPluginModule(hosttest::pluginPath().c_str()));
    std::string error;
    host::Image picture;
    ASSERT_TRUE(astronautSquare(picture, error)) << error;
    picture = host::resizedImage(picture, 256, 256);
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kAiPerson, kShowOverlay, error)) << error;
    session.instance().setStateChecks(false); // only what a host does around a call
    // The first result creates the mask targets; the face crop comes with the next one. The two
    // capture buffers that the GL thread and the worker swap grow once each to hold a crop too:
    // a few more results make them both that large.
    ASSERT_GT(session.runUntil([](const ProbeLine& l) { return l.face; }, kResultFrameBudget), 0);
    for (int n = 0; n < 60; ++n) {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
    }

    const size_t linesBefore = session.lines().size();
    alloc_count::start();
    for (int n = 0; n < 90; ++n) {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
    }
    const alloc_count::Counts counts = alloc_count::stop().counts;
    EXPECT_EQ(counts.plugin, 0);
    // Frames divisible by 30 log a line: the counted frames held at least two.
    EXPECT_GE(session.lines().size() - linesBefore, 2u);
    std::printf("allocations by the GL implementation in 90 frames: %lld\n",
                static_cast<long long>(counts.other));
}

} // namespace
} // namespace subjecttest
