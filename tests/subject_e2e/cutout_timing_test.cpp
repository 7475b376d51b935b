// The cutout's "Timing" option through plugMain: where hosts find it, and what "Delay Picture"
// shows. A clip of the astronaut moving 40 px a frame carries its frame number in the corner
// "Invert" keeps, so each output says exactly which input picture it shows, and the place of the
// mask in it says which frame that mask was made from.
#include "tests/subject_e2e/cutout_timing_clip.h"
#include "tests/subject_e2e/probe_session.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace subjecttest {
namespace {

constexpr int kSettleFrames = 30;
// How many frames old a delayed picture may be: a few, where a result may take 120 frames.
constexpr int kMaxDelayFrames = kResultFrameBudget / 15;

// Hosts store parameter sets by index: the parameters that came before "Timing" keep theirs.
TEST(CutoutTiming, ComesAfterTheShellsParametersWhoseIndicesStay) {
    const char* const names[] = {"Background", "Colour Red", "Colour Green", "Colour Blue",
                                 "Blur",       "Choke",      "Invert",       "Mix",
                                 "Person",     "Edge Soft",  "Timing"};
    for (FFUInt32 i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(hosttest::parameterIndex(names[i]), i) << names[i];
    }
    const host::ParameterInfo timing =
        hosttest::plugin().parameter(hosttest::parameterIndex("Timing"));
    EXPECT_EQ(timing.type, FF_TYPE_OPTION);
    EXPECT_EQ(timing.elementNames, (std::vector<std::string>{"Live", "Delay Picture"}));
    EXPECT_EQ(timing.defaultValue, float(kTimingLive));
}

class CutoutDelayPicture : public testing::TestWithParam<float> {};

// Every output shows one whole input picture, never the live one blended in (the frame number
// would come out grey), a few frames old at most, and at least once older than the live frame;
// its cut is the mask of that same picture. At "Mix" 0 the same delayed picture passes through.
TEST_P(CutoutDelayPicture, ShowsThePictureTheMaskWasMadeFrom) {
    const float mix = GetParam();
    std::string error;
    TimingClip clip;
    ASSERT_TRUE(clip.load(error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(clip.frame(0), kAiPerson, error)) << error;
    host::PluginInstance& instance = session.instance();
    ASSERT_EQ(instance.setParameter(hosttest::parameterIndex("Invert"), 1.0f), FF_SUCCESS);
    ASSERT_EQ(instance.setParameter(hosttest::parameterIndex("Timing"), float(kTimingDelayPicture)),
              FF_SUCCESS);
    // The still astronaut until its mask has come and settled: the place the moving masks are
    // measured from.
    int n = 0;
    do {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
    } while (++n < kResultFrameBudget && TimingClip::maskCentre(instance.readOutput(), 1.0f) < 0.0);
    ASSERT_LT(n, kResultFrameBudget) << "no mask within the frame budget";
    for (int settle = 0; settle < kSettleFrames; ++settle) {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
    }
    const double stillCentre = TimingClip::maskCentre(instance.readOutput(), 1.0f);
    ASSERT_EQ(instance.setParameter(hosttest::parameterIndex("Mix"), mix), FF_SUCCESS);

    int delayedFrames = 0;
    for (int k = 1; k <= kTimingClipFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        session.showPicture(clip.frame(k));
        ASSERT_EQ(session.frame(), FF_SUCCESS);
        const host::Image output = instance.readOutput();
        const int shown = TimingClip::frameNumber(output);
        ASSERT_GE(shown, 0) << "the frame number is not a clean picture";
        EXPECT_LE(shown, k);
        EXPECT_GE(shown, k - kMaxDelayFrames);
        delayedFrames += shown < k ? 1 : 0;
        if (mix > 0.0f) {
            const double centre = TimingClip::maskCentre(output, mix);
            ASSERT_GE(centre, 0.0) << "no mask shown";
            EXPECT_NEAR(centre - stillCentre, TimingClip::place(shown) - TimingClip::place(0),
                        kTimingClipStep / 2 - 1)
                << "the mask was not made from picture " << shown;
        }
    }
    EXPECT_GT(delayedFrames, 0) << "never a delayed picture: the test shows nothing";
}

INSTANTIATE_TEST_SUITE_P(CutoutTiming, CutoutDelayPicture, testing::Values(1.0f, 0.5f, 0.0f),
                         [](const testing::TestParamInfo<float>& mix) {
                             return "Mix" + std::to_string(int(mix.param * 100.0f));
                         });

} // namespace
} // namespace subjecttest
