// The subject analysis end to end, through plugMain, as a host drives it: the subject probe
// plug-in on real photos at 60 frames a second. The refined mask is read back in "Mask" mode and
// compared with the reference networks' masks (tests/fixtures/nn); the numbers the effect
// received come from the probe's log lines. Usage: qorfx_subject_e2e_test <QORFX_SubjectProbe>.
#include "tests/subject_e2e/mask_compare.h"
#include "tests/subject_e2e/probe_session.h"
#include "tests/subject_e2e/subject_photos.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace subjecttest {
namespace {

// Our interpreter, the capture's downsampling of the host-sized frame and the edge-aware
// upsampling each move the mask edge by a pixel or so of the analysis size; on a person this
// size that leaves the overlap well above 0.9, while a shifted or mirrored mask falls far below.
constexpr double kMinOverlap = 0.9;
// How far the logged person box may fall short of the reference mask's bounds, in frame units.
constexpr double kBoxSlack = 0.02;

// A face box seen for the first time takes its top edge by easing, over about 30 frames at
// 60 frames a second (k = 1 - e^(-14/60) per frame leaves 0.1 % after 30).
constexpr int kFaceSettleFrames = 30;

// Frames until a line shows a face that has stayed found for kFaceSettleFrames. Face lines come
// on every change of the flag, so the flag holds between two lines.
bool runUntilFaceSettled(ProbeSession& session, int maxFrames) {
    const auto settled = [&session](const ProbeLine& line) {
        if (!line.face) {
            return false;
        }
        const std::vector<ProbeLine>& lines = session.lines();
        const std::vector<int>& frames = session.lineFrames();
        size_t onset = lines.size() - 1;
        while (onset > 0 && lines[onset - 1].face) {
            --onset;
        }
        return frames.back() - frames[onset] >= kFaceSettleFrames;
    };
    return session.runUntil(settled, maxFrames) > 0;
}

class AstronautEndToEnd : public testing::TestWithParam<AstronautFraming> {};

TEST_P(AstronautEndToEnd, MaskMatchesTheReferenceAndTheBoxesFrameThePersonAndFace) {
    const AstronautFraming& framing = GetParam();
    std::string error;
    host::Image picture;
    Mask reference;
    ASSERT_TRUE(loadFraming(framing, picture, reference, error)) << error;

    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kAiPerson, kShowMask, error)) << error;
    // The face crop follows the first result, so the face arrives with a later one.
    const int personFrames =
        session.runUntil([](const ProbeLine& l) { return l.person; }, kResultFrameBudget);
    ASSERT_GT(personFrames, 0) << "no person within " << kResultFrameBudget << " frames";
    if (framing.faceInFrame) {
        const int faceFrames =
            session.runUntil([](const ProbeLine& l) { return l.face; }, kResultFrameBudget);
        ASSERT_GT(faceFrames, 0) << "no face within " << kResultFrameBudget
                                 << " frames after the person";
        ASSERT_TRUE(runUntilFaceSettled(session, 4 * kFaceSettleFrames));
    } else {
        ASSERT_GT(session.runUntil(carriesAResult, 31), 0); // a line of a later frame
    }
    EXPECT_TRUE(session.otherLines().empty()) << session.otherLines().front();
    const ProbeLine& line = session.lines().back();

    const Mask ours = thresholdedAndReduced(session.instance().readOutput(), framing.analysisWidth,
                                            framing.analysisHeight);
    const Mask theirs = thresholded(reference);
    EXPECT_GE(intersectionOverUnion(ours, theirs), kMinOverlap);

    const UvBox bounds = boundsOf(theirs);
    EXPECT_LE(line.box[0], bounds.x0 + kBoxSlack);
    EXPECT_LE(line.box[1], bounds.y0 + kBoxSlack);
    EXPECT_GE(line.box[2], bounds.x1 - kBoxSlack);
    EXPECT_GE(line.box[3], bounds.y1 - kBoxSlack);

    if (!framing.faceInFrame) {
        EXPECT_FALSE(line.face);
        return;
    }
    // The face lies inside the top third of the person box.
    const float topThird = line.box[3] - (line.box[3] - line.box[1]) / 3.0f;
    EXPECT_LT(line.faceBox[0], line.faceBox[2]);
    EXPECT_LT(line.faceBox[1], line.faceBox[3]);
    EXPECT_GE(line.faceBox[0], line.box[0]);
    EXPECT_LE(line.faceBox[2], line.box[2]);
    EXPECT_GE(line.faceBox[1], topThird);
    EXPECT_LE(line.faceBox[3], line.box[3]);
}

INSTANTIATE_TEST_SUITE_P(Photos, AstronautEndToEnd, testing::ValuesIn(kAstronautFramings),
                         [](const auto& row) { return std::string(row.param.name); });

// "Show" draws from the same mask: "Overlay" keeps the subject, darkens the rest to 35 % and
// draws the person box (green), head (yellow) and face (red); "Cutout" keeps the subject and
// leaves the rest transparent.
TEST(SubjectEndToEnd, OverlayDarkensAndCutoutClearsOutsideTheMask) {
    std::string error;
    host::Image picture;
    ASSERT_TRUE(astronautSquare(picture, error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kAiPerson, kShowMask, error)) << error;
    ASSERT_GT(session.runUntil([](const ProbeLine& l) { return l.face; }, kResultFrameBudget), 0);
    ASSERT_TRUE(runUntilFaceSettled(session, 4 * kFaceSettleFrames));
    const host::Image mask = session.instance().readOutput();
    const FFUInt32 show = hosttest::parameterIndex("Show");
    ASSERT_EQ(session.instance().setParameter(show, float(kShowOverlay)), FF_SUCCESS);
    ASSERT_EQ(session.frame(), FF_SUCCESS);
    const host::Image overlay = session.instance().readOutput();
    ASSERT_EQ(session.instance().setParameter(show, float(kShowCutout)), FF_SUCCESS);
    ASSERT_EQ(session.frame(), FF_SUCCESS);
    const host::Image cutout = session.instance().readOutput();

    const auto near = [](const uint8_t* a, int r, int g, int b, int alpha) {
        return std::abs(a[0] - r) <= 1 && std::abs(a[1] - g) <= 1 && std::abs(a[2] - b) <= 1 &&
               std::abs(a[3] - alpha) <= 1;
    };
    int decided = 0;     // pixels the mask puts fully inside or fully outside
    int overlayAsIs = 0; // of those, overlay pixels that are the input, darkened outside
    int cutoutWrong = 0;
    int green = 0;
    int yellow = 0;
    int red = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* in = picture.pixel(x, y);
            const uint8_t* o = overlay.pixel(x, y);
            const uint8_t* c = cutout.pixel(x, y);
            const int m = mask.pixel(x, y)[0];
            green += near(o, 0, 255, 0, 255) ? 1 : 0;
            yellow += near(o, 255, 255, 0, 255) ? 1 : 0;
            red += near(o, 255, 0, 0, 255) ? 1 : 0;
            if (m != 0 && m != 255) {
                continue;
            }
            ++decided;
            const double k = m == 255 ? 1.0 : 0.35;
            overlayAsIs += near(o, int(std::lround(in[0] * k)), int(std::lround(in[1] * k)),
                                int(std::lround(in[2] * k)), in[3])
                               ? 1
                               : 0;
            cutoutWrong +=
                (m == 255 ? near(c, in[0], in[1], in[2], in[3]) : near(c, 0, 0, 0, 0)) ? 0 : 1;
        }
    }
    ASSERT_GT(decided, picture.width * picture.height / 2);
    EXPECT_EQ(cutoutWrong, 0);
    // The lines, three pixels wide at 1080 lines and at least two here, cover a few percent.
    EXPECT_GE(overlayAsIs, decided * 95 / 100);
    EXPECT_GT(green, 0);
    EXPECT_GT(yellow, 0);
    EXPECT_GT(red, 0);
}

TEST(SubjectEndToEnd, RocketWithoutAPersonGivesNoPersonAndNoFace) {
    std::string error;
    host::Image picture;
    ASSERT_TRUE(rocketSquare(picture, error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kAiPerson, kShowOverlay, error)) << error;
    // Lines come every 30 frames: the first one after a result shows it.
    ASSERT_GT(session.runUntil(carriesAResult, kResultFrameBudget + 30), 0)
        << "no result within " << kResultFrameBudget << " frames";
    ASSERT_GT(session.runUntil(carriesAResult, 31), 0); // a second result's line
    for (const ProbeLine& line : session.lines()) {
        EXPECT_FALSE(line.person);
        EXPECT_FALSE(line.face);
    }
    EXPECT_TRUE(session.otherLines().empty()) << session.otherLines().front();
}

// "Input Alpha" takes the mask from the input's alpha from the first frame on; "Auto" does once
// the analysis has seen the transparency.
struct AlphaCase {
    const char* name;
    PersonMode mode;
    bool waitForAnalysis;
};

const AlphaCase kAlphaCases[] = {
    {"input_alpha", kInputAlpha, false},
    {"auto", kAuto, true},
};

class TransparentInput : public testing::TestWithParam<AlphaCase> {};

TEST_P(TransparentInput, MaskFollowsTheInputAlpha) {
    std::string error;
    host::Image photo;
    ASSERT_TRUE(astronautWide(photo, error)) << error;
    const host::Image picture = withTransparentBackground(photo);
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, GetParam().mode, kShowMask, error)) << error;
    if (GetParam().waitForAnalysis) {
        ASSERT_GT(
            session.runUntil([](const ProbeLine& l) { return l.alpha; }, kResultFrameBudget + 30),
            0)
            << "the analysis did not report the transparency";
    } else {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
    }
    // The mask has the frame's size here, so each output pixel reads its own mask texel: the
    // alpha exactly, give or take the rounding of the 8-bit mask.
    const std::vector<uint8_t> alpha = alphaOf(picture);
    const host::Image out = session.instance().readOutput();
    int worst = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
        worst = std::max(worst, std::abs(int(out.rgba[i * 4]) - int(alpha[i])));
    }
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, TransparentInput, testing::ValuesIn(kAlphaCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SubjectEndToEnd, WholeFrameGivesAnAllWhiteMaskAndNoPerson) {
    std::string error;
    host::Image picture;
    ASSERT_TRUE(astronautWide(picture, error)) << error;
    ProbeSession session;
    ASSERT_TRUE(session.start(picture, kWholeFrame, kShowMask, error)) << error;
    for (int n = 0; n < 31; ++n) {
        ASSERT_EQ(session.frame(), FF_SUCCESS);
    }
    const host::Image out = session.instance().readOutput();
    EXPECT_TRUE(std::all_of(out.rgba.begin(), out.rgba.end(), [](uint8_t v) { return v == 255; }));
    ASSERT_EQ(session.lines().size(), 2u); // frames 0 and 30
    for (const ProbeLine& line : session.lines()) {
        EXPECT_FALSE(line.person);
        EXPECT_FALSE(carriesAResult(line));
    }
}

} // namespace
} // namespace subjecttest
