// The cutout on a stage, through plugMain: performers small in a 1280 x 720 frame and side by
// side (tests/subject_e2e/stage_composite), fed as a camera would at 30 frames a second until
// each person's alpha matches the composite's own matte inside her box (or a generous deadline
// passes: a loaded machine analyses fewer frames a second), and an empty stage for a few seconds.
#include "tests/subject_e2e/probe_session.h"
#include "tests/subject_e2e/stage_composite.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace subjecttest {
namespace {

// The empty stage runs three seconds of frames at 30 a second at the most (a software renderer
// draws fewer at 720p); in the sanitizer builds as much longer as the result budget is, the
// networks being slower. People are waited for up to eight times as long, looked at every
// kPollFrames frames.
constexpr std::chrono::milliseconds kStageTime{25 * kResultFrameBudget};
constexpr std::chrono::milliseconds kPeopleDeadline{8 * kStageTime};
constexpr int kPollFrames = 10;
constexpr std::chrono::nanoseconds kStagePeriod{1'000'000'000 / 30};
constexpr double kMinClearOnEmptyStage = 0.999; // of the pixels, alpha below one half

// Runs the stage through a new cutout instance ("AI Person", "Transparent") until done(output)
// holds, looked at every kPollFrames frames, or for time at the most; the last output.
template <typename Done>
void runStage(const StageComposite& stage, std::chrono::milliseconds time, Done done,
              host::Image& output) {
    std::string error;
    ProbeSession session;
    ASSERT_TRUE(session.start(stage.picture, kAiPerson, error)) << error;
    ASSERT_EQ(session.instance().setParameter(hosttest::parameterIndex("Background"), 0.0f),
              FF_SUCCESS);
    // The session paces at 60 at the most; this pacing at 30 comes first.
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    for (int frame = 1; std::chrono::steady_clock::now() - start < time; ++frame) {
        std::this_thread::sleep_until(next);
        next = std::max(next + kStagePeriod, std::chrono::steady_clock::now());
        ASSERT_EQ(session.frame(), FF_SUCCESS);
        if (frame % kPollFrames == 0) {
            output = session.instance().readOutput();
            if (done(output)) {
                break;
            }
        }
    }
    output = session.instance().readOutput();
    EXPECT_TRUE(session.otherLines().empty()) << session.otherLines().front();
}

struct StageCase {
    const char* name;
    int people;
    double heightShare;
    // Each person's overlap after the run. The benchmark's goals are 0.9 for one person and 0.85
    // for each of several; these leave room for Wine and the sanitizer builds, whose analyses
    // come less often, while a person lost (about 0) or a torso left see-through (about 0.6)
    // still fails.
    double minOverlap;
};

void PrintTo(const StageCase& c, std::ostream* out) {
    *out << c.name;
}

const StageCase kStageCases[] = {
    {"one_at_25pct", 1, 0.25, 0.8},
    {"two_at_38pct", 2, 0.38, 0.7},
};

class CutoutStagePeople : public testing::TestWithParam<StageCase> {};

TEST_P(CutoutStagePeople, EveryPersonIsCutOutInsideHerBox) {
    const StageCase& c = GetParam();
    std::string error;
    StageComposite stage;
    ASSERT_TRUE(makeStageComposite(sideBySide(c.people, c.heightShare), stage, error)) << error;
    const auto everyoneCutOut = [&](const host::Image& output) {
        return std::all_of(stage.boxes.begin(), stage.boxes.end(), [&](const auto& box) {
            return overlapInBox(output, stage.matte, grownBox(box, kScoredBoxGrowth)) >=
                   c.minOverlap;
        });
    };
    host::Image output;
    ASSERT_NO_FATAL_FAILURE(runStage(stage, kPeopleDeadline, everyoneCutOut, output));
    for (size_t i = 0; i < stage.boxes.size(); ++i) {
        EXPECT_GE(overlapInBox(output, stage.matte, grownBox(stage.boxes[i], kScoredBoxGrowth)),
                  c.minOverlap)
            << "person " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(CutoutStage, CutoutStagePeople, testing::ValuesIn(kStageCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The rocket with nobody on the stage: whatever the analysis scans, it keeps nothing.
TEST(CutoutStage, EmptyStageStaysClear) {
    std::string error;
    StageComposite stage;
    ASSERT_TRUE(makeStageComposite({}, stage, error)) << error;
    host::Image output;
    ASSERT_NO_FATAL_FAILURE(runStage(
        stage, kStageTime, [](const host::Image&) { return false; }, output));
    size_t clear = 0;
    for (size_t i = 3; i < output.rgba.size(); i += 4) {
        clear += output.rgba[i] < 128 ? 1 : 0;
    }
    EXPECT_GE(double(clear), kMinClearOnEmptyStage * double(output.rgba.size() / 4));
}

} // namespace
} // namespace subjecttest
