// A driver that refuses the cutout's mask target: the cutout draws with a mask of ones (with a
// black background, the input itself) and says so in one log line, however many frames follow.
// Linux: the refusal comes from the test process's GL call seam (tests/support).
// Usage: qorfx_cutout_mask_refused_test <QORFX_Cutout>.
#include "tests/subject_e2e/probe_session.h"
#include "tests/subject_e2e/subject_photos.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

namespace subjecttest {
namespace {

constexpr int kFrames = 5;

TEST(CutoutMaskRefused, DrawsTheInputAsAllPersonAndLogsOnce) {
    std::string error;
    host::Image photo;
    ASSERT_TRUE(astronautWide(photo, error)) << error;
    // Its own mask would be the soft transparent background: "Black" would darken the colour.
    const host::Image picture = withTransparentBackground(photo);
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kInputAlpha, error)) << error;
    host::PluginInstance& instance = session.instance();
    ASSERT_EQ(instance.setParameter(hosttest::parameterIndex("Background"), 1.0f), FF_SUCCESS);
    gltest::GLCallCounter counter; // after the instance initialised GLEW
    counter.refuseFramebuffers(GL_FRAMEBUFFER_UNSUPPORTED);
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
        EXPECT_TRUE(instance.readOutput().rgba == picture.rgba) << "frame " << n;
    }
    ASSERT_EQ(session.otherLines().size(), 1u);
    EXPECT_NE(session.otherLines().front().find("fbo incomplete"), std::string::npos)
        << session.otherLines().front();
}

} // namespace
} // namespace subjecttest
