// The cutout on a stage, through plugMain: performers small in a 1280 x 720 frame and side by
// side (tests/subject_e2e/stage_composite), fed as a camera would at 30 frames a second until
// each person's alpha matches the composite's own matte inside her box (or a generous deadline
// passes: a loaded machine analyses fewer frames a second), an empty stage for a few seconds, and
// clips played one picture a frame: a small performer walking across, two people standing.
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

// A new cutout instance ("AI Person", "Transparent") shown frames at 30 a second at the most.
class StageCamera {
public:
    void start(const host::Image& picture) {
        std::string error;
        ASSERT_TRUE(session_.start(picture, kAiPerson, error)) << error;
        ASSERT_EQ(session_.instance().setParameter(hosttest::parameterIndex("Background"), 0.0f),
                  FF_SUCCESS);
        next_ = std::chrono::steady_clock::now();
    }
    ProbeSession& session() { return session_; }
    // The session paces at 60 at the most; this pacing at 30 comes first.
    void frame() {
        std::this_thread::sleep_until(next_);
        next_ = std::max(next_ + kStagePeriod, std::chrono::steady_clock::now());
        ASSERT_EQ(session_.frame(), FF_SUCCESS);
    }
    // Shown the session's picture until done(output) holds, looked at every kPollFrames frames,
    // or for time at the most; the last output.
    template <typename Done>
    void runUntil(std::chrono::milliseconds time, Done done, host::Image& output) {
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 1; std::chrono::steady_clock::now() - start < time; ++frame) {
            ASSERT_NO_FATAL_FAILURE(this->frame());
            if (frame % kPollFrames == 0) {
                output = session_.instance().readOutput();
                if (done(output)) {
                    break;
                }
            }
        }
        output = session_.instance().readOutput();
    }
    void expectNoOtherLines() const {
        EXPECT_TRUE(session_.otherLines().empty()) << session_.otherLines().front();
    }

private:
    ProbeSession session_;
    std::chrono::steady_clock::time_point next_;
};

// Runs the stage through a new cutout instance until done(output) holds, looked at every
// kPollFrames frames, or for time at the most; the last output.
template <typename Done>
void runStage(const StageComposite& stage, std::chrono::milliseconds time, Done done,
              host::Image& output) {
    StageCamera camera;
    ASSERT_NO_FATAL_FAILURE(camera.start(stage.picture));
    ASSERT_NO_FATAL_FAILURE(camera.runUntil(time, done, output));
    camera.expectNoOtherLines();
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

// Clips played through the cutout: a small performer walking across is cut out as she goes,
// and two people standing in front of the rocket keep nothing of it. The first picture is shown
// until everyone is cut out there; then the clip is played forwards, backwards and so on, until
// over the second half of one play each person's mean overlap and the share of the frame kept
// outside every person's box meet the goals, or a generous deadline passes.
struct PlayedClip {
    const char* name;
    StageClip clip;
    double minMeanOverlap;
    double maxKeptOutside; // of the frame, on every scored frame (1: anything)
};

void PrintTo(const PlayedClip& c, std::ostream* out) {
    *out << c.name;
}

const PlayedClip kPlayedClips[] = {
    {"small_performer_walks_across", {"walk", {{0.25, 200, 4}}, 80}, 0.8, 1.0},
    {"two_standing_keep_no_rocket",
     {"two", {{0.38, 320}, {0.38, 960, 0, 0, 0, 0.0, true}}, 20},
     0.7,
     0.001},
};

class CutoutStagePlayed : public testing::TestWithParam<PlayedClip> {};

TEST_P(CutoutStagePlayed, PeopleAreCutOutAndNothingElse) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The instrumented networks analyse a frame in many: a walker is far from the mask made of
    // her. How the mask follows is checked on the GL side; here only the plain builds play.
    GTEST_SKIP() << "the sanitizer builds' networks are too slow to follow a walker";
#endif
    const PlayedClip& c = GetParam();
    StageClipPictures pictures;
    std::string error;
    ASSERT_TRUE(pictures.load(error)) << error;
    StageComposite stage;
    pictures.make(c.clip, 0, stage);
    StageCamera camera;
    ASSERT_NO_FATAL_FAILURE(camera.start(stage.picture));
    const auto start = std::chrono::steady_clock::now();
    host::Image output;
    ASSERT_NO_FATAL_FAILURE(camera.runUntil(
        kPeopleDeadline,
        [&](const host::Image& out) {
            return std::all_of(stage.boxes.begin(), stage.boxes.end(), [&](const auto& box) {
                return overlapInBox(out, stage.matte, grownBox(box, kScoredBoxGrowth)) >=
                       c.minMeanOverlap;
            });
        },
        output));
    std::vector<double> means;
    double keptOutside = 0.0;
    const auto met = [&] {
        return !means.empty() && keptOutside <= c.maxKeptOutside &&
               std::all_of(means.begin(), means.end(),
                           [&](double m) { return m >= c.minMeanOverlap; });
    };
    for (int play = 0;
         play == 0 || (!met() && std::chrono::steady_clock::now() - start < 2 * kPeopleDeadline);
         ++play) {
        means.assign(c.clip.people.size(), 0.0);
        keptOutside = 0.0;
        const int scoredFrames = c.clip.frames - c.clip.frames / 2;
        for (int i = 0; i < c.clip.frames; ++i) {
            pictures.make(c.clip, play % 2 == 0 ? i : c.clip.frames - 1 - i, stage);
            camera.session().showPicture(stage.picture);
            ASSERT_NO_FATAL_FAILURE(camera.frame());
            if (i < c.clip.frames / 2) {
                continue;
            }
            output = camera.session().instance().readOutput();
            const std::vector<PixelBox> scored = scoredBoxes(stage);
            for (size_t p = 0; p < scored.size(); ++p) {
                means[p] += overlapInBox(output, stage.matte, scored[p]) / scoredFrames;
            }
            keptOutside = std::max(keptOutside, keptOutsideBoxes(output, scored));
        }
    }
    for (size_t p = 0; p < means.size(); ++p) {
        EXPECT_GE(means[p], c.minMeanOverlap) << "person " << p;
    }
    EXPECT_LE(keptOutside, c.maxKeptOutside);
    camera.expectNoOtherLines();
}

INSTANTIATE_TEST_SUITE_P(CutoutStagePlayed, CutoutStagePlayed, testing::ValuesIn(kPlayedClips),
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
