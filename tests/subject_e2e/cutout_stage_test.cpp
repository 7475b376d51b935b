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

// The moving clips the benchmark plays: people where the clip says, frame by frame.
TEST(CutoutStageClips, PeopleMoveAsTheClipSays) {
    StageClipPictures pictures;
    std::string error;
    ASSERT_TRUE(pictures.load(error)) << error;
    const auto clipNamed = [](const std::string& name) {
        for (const StageClip& clip : stageClips()) {
            if (name == clip.name) {
                return clip;
            }
        }
        return StageClip{"none", {}, 0};
    };
    const auto middle = [](const PixelBox& b) { return (b.x0 + b.x1) / 2.0; };
    struct Case {
        const char* clip;
        int from, to;   // frames
        double movedPx; // of the first person's middle
        double height;  // her height at frame to, a share of the frame's
    };
    const Case cases[] = {
        {"walk_25pct_3px", 10, 20, 30, 0.25},   {"walk_25pct_8px", 10, 20, 80, 0.25},
        {"walk_20pct_12px", 10, 20, 120, 0.20}, {"walk_42pct_9px", 10, 20, 90, 0.42},
        {"sway_38pct", 0, 15, 80, 0.38},        {"sway_38pct", 0, 45, -80, 0.38},
        {"towards_camera", 0, 89, 0, 0.72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " " + std::to_string(c.to));
        const StageClip clip = clipNamed(c.clip);
        ASSERT_GT(clip.frames, c.to);
        StageComposite a, b;
        pictures.make(clip, c.from, a);
        pictures.make(clip, c.to, b);
        EXPECT_NEAR(middle(b.boxes[0]) - middle(a.boxes[0]), c.movedPx, 2.0);
        EXPECT_NEAR(double(b.boxes[0].y1 - b.boxes[0].y0) / kStageHeight, c.height, 0.01);
    }

    // Two who cross are scored apart, then together while they overlap.
    const StageClip cross = clipNamed("cross_38pct_4px");
    StageComposite stage;
    pictures.make(cross, 0, stage);
    std::vector<PixelBox> scored = scoredBoxes(stage);
    ASSERT_EQ(scored.size(), 2u);
    EXPECT_LE(scored[0].x1, scored[1].x0);
    pictures.make(cross, cross.frames / 2, stage);
    scored = scoredBoxes(stage);
    for (const PixelBox& person : stage.boxes) {
        for (const PixelBox& box : scored) {
            EXPECT_LE(box.x0, person.x0);
            EXPECT_GE(box.x1, person.x1);
        }
    }

    // Dark footage: no level above its peak.
    pictures.make(clipNamed("dark_38pct"), 0, stage);
    int peak = 0;
    for (size_t i = 0; i < stage.picture.rgba.size(); ++i) {
        peak = i % 4 == 3 ? peak : std::max(peak, int(stage.picture.rgba[i]));
    }
    EXPECT_EQ(peak, 20);
}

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
