// The cutout's record asks for a capture every frame: at 60 frames a second each frame's capture is
// read back, also while the worker is still busy with the first frame, where an effect without
// the request captures at most 30 times a second and only for an idle worker. Linux: the
// readbacks' fences are counted through the test process's GL call seam (tests/support).
// Usage: qorfx_cutout_capture_test <QORFX_Cutout>.
#include "tests/subject_e2e/probe_session.h"
#include "tests/subject_e2e/subject_photos.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

namespace subjecttest {
namespace {

constexpr int kFrames = 20;

TEST(CutoutCapture, EveryFrameIsCapturedAndReadBack) {
    std::string error;
    host::Image photo;
    ASSERT_TRUE(astronautWide(photo, error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(photo, kAiPerson, error)) << error;
    gltest::GLCallCounter counter; // after the instance initialised GLEW
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
    }
    // One fence per readback; the last frame's capture is read back by the next frame.
    EXPECT_GE(counter.fenceSyncs(), kFrames - 1);
    EXPECT_TRUE(session.otherLines().empty()) << session.otherLines().front();
}

} // namespace
} // namespace subjecttest
