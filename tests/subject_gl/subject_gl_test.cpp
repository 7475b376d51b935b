// The subject analysis's GL half on a real context (Mesa llvmpipe through EGL): mask sizes,
// analysis image and readback, capture throttle, the four modes, result intake and easing, the
// refine pass, and a GL thread that never waits for a busy worker.
//
// Most cases park the worker (a thread that has already ended, so the GL half starts none and
// nothing takes its frames) and play the worker's side through SubjectTestAccess: that keeps
// every frame deterministic. The last case runs the real worker, held inside an analysis.
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/subject/subject.h"
#include "tests/subject_gl/parked_subject.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/input_texture.h"
#include "tests/support/subject_numbers.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Access = fx::SubjectTestAccess;
using gltest::getInt;
using gltest::readR8;
using subjecttest::expectSameNumbers;

using Rgba = gltest::Rgba8;
// A w x h RGBA8 texture (premultiplied, as hosts hand them over), linear and clamped.
using Input = gltest::InputTexture;

Input* uniformInput(Rgba colour) {
    return new Input(8, 8, [colour](int, int) { return colour; });
}

// A result as the worker would publish it, with a uniform person mask.
void publish(fx::Subject& subject, const fx::SubjectInfo& info, uint8_t maskValue = 255,
             int32_t width = 4, int32_t height = 4) {
    Access::publish(subject, info, width, height,
                    std::vector<uint8_t>(static_cast<size_t>(width * height), maskValue));
}

fx::SubjectInfo someResult(float shift) {
    fx::SubjectInfo info;
    info.hasPerson = true;
    for (int i = 0; i < 4; ++i) {
        info.box[i] = 0.2f + 0.1f * static_cast<float>(i) + shift;
    }
    info.head[0] = 0.45f + shift;
    info.head[1] = 0.7f - shift;
    info.head[2] = 0.08f + shift * 0.1f;
    for (int i = 0; i < 3; ++i) {
        info.personLum[i] = 0.2f + 0.25f * static_cast<float>(i) + shift;
        info.frameLum[i] = 0.15f + 0.3f * static_cast<float>(i) - shift;
    }
    return info;
}

// from moved towards to by the fraction k, in double.
double eased(float from, float to, double k) {
    return static_cast<double>(from) + (static_cast<double>(to) - static_cast<double>(from)) * k;
}

struct FrameArgs {
    int32_t width = 64;
    int32_t height = 36;
    int32_t mode = fx::kSubjectAiPerson;
    float edgeSoft = 0.25f;
    bool wantFace = false;
    double dt = 1.0 / 60.0;
    float uvMax[2] = {1.0f, 1.0f};
};

class SubjectGLHalf : public ParkedSubject {
protected:
    // A fresh start of the GL half, as after the host's DeInitGL and InitGL.
    void restart() {
        subject_.releaseGL();
        ASSERT_TRUE(subject_.initGL());
        Access::parkWorker(subject_);
    }

    // One host frame; afterwards the GPU has finished it, as after the host's swap.
    void frame(const Input& input, double now, const FrameArgs& args = FrameArgs()) {
        subject_.process(input.texture.id, args.uvMax, args.width, args.height, args.mode,
                         args.edgeSoft, args.wantFace, now, args.dt, host_.fbo);
        EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(host_.fbo))
            << "the host's framebuffer is bound again";
        glFinish();
    }

    // The test's stand-in worker takes whatever was handed over and is idle again.
    void drainHandOff() {
        Access::harvest(subject_);
        Access::setWorkerState(subject_, false, false);
    }

    std::vector<uint8_t> mask() const { return readR8(Access::maskTarget(subject_).color); }
};

TEST_F(SubjectGLHalf, MaskKeepsTheFrameAspectWithItsLongSideAtMost1280) {
    std::unique_ptr<Input> input(uniformInput({0, 0, 0, 255}));
    struct Case {
        int32_t width, height, maskWidth, maskHeight;
    };
    const Case cases[] = {
        {1920, 1080, 1280, 720}, {1080, 1920, 720, 1280}, {800, 600, 800, 600},
        {640, 480, 640, 480},    {5000, 3, 1280, 1}, // the short side never drops to 0
    };
    for (const Case& c : cases) {
        FrameArgs args;
        args.width = c.width;
        args.height = c.height;
        args.mode = fx::kSubjectInputAlpha;
        frame(*input, 1.0, args);
        const fx::Texture& color = Access::maskTarget(subject_).color;
        EXPECT_EQ(color.width, c.maskWidth) << c.width << "x" << c.height;
        EXPECT_EQ(color.height, c.maskHeight) << c.width << "x" << c.height;
    }
}

TEST_F(SubjectGLHalf, AnalysisImageIsWideFromAspect1_3AndSquareBelow) {
    std::unique_ptr<Input> input(uniformInput({0, 0, 0, 255}));
    struct Case {
        int32_t width, height, analysisHeight;
    };
    const Case cases[] = {
        {1300, 1000, 144}, {1290, 1000, 256}, {1920, 1080, 144},
        {1000, 1000, 256}, {1080, 1920, 256},
    };
    double now = 1.0;
    for (const Case& c : cases) {
        FrameArgs args;
        args.width = c.width;
        args.height = c.height;
        frame(*input, now += 1.0, args);
        EXPECT_EQ(Access::lastCapture(subject_), now) << c.width << "x" << c.height;
        EXPECT_EQ(Access::downTarget(subject_).color.width, 256);
        EXPECT_EQ(Access::downTarget(subject_).color.height, c.analysisHeight)
            << c.width << "x" << c.height;
        EXPECT_EQ(Access::frameAspect(subject_),
                  static_cast<float>(c.width) / static_cast<float>(c.height));
        drainHandOff();
        EXPECT_EQ(Access::handOff(subject_).height, c.analysisHeight);
    }
}

TEST_F(SubjectGLHalf, HandedOverFrameIsTheUnpremultipliedImageBottomRowFirstThenTheCrop) {
    // Bottom half: half-transparent blue (premultiplied); top half: opaque red.
    Input input(64, 64, [](int, int y) {
        return y < 32 ? Rgba{0, 0, 128, 128} : Rgba{255, 0, 0, 255};
    });
    FrameArgs args;
    args.width = 1920;
    args.height = 1080;
    args.wantFace = true;
    // No crop before a person is known.
    publish(subject_, someResult(0.0f));
    frame(input, 1.0, args);
    Access::harvest(subject_);
    fx::SubjectTestAccess::HandOff h = Access::handOff(subject_);
    EXPECT_TRUE(h.pending);
    EXPECT_FALSE(h.hasFace);
    EXPECT_EQ(h.frame.size(), 256u * 144u * 4u);
    Access::setWorkerState(subject_, false, false);

    // A person is known now: the crop of the face region follows the analysis image.
    const float roi[4] = {0.1f, 0.6f, 0.3f, 0.3f}; // inside the red half
    Access::setFaceRoi(subject_, roi);
    frame(input, 2.0, args);
    drainHandOff();
    h = Access::handOff(subject_);
    ASSERT_EQ(h.frame.size(), 256u * 144u * 4u + 128u * 128u * 4u);
    EXPECT_EQ(h.width, 256);
    EXPECT_EQ(h.height, 144);
    EXPECT_TRUE(h.hasFace);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(h.roi[i], roi[i]);
    }
    // Un-premultiplied blue: 128 / 128 of full blue; unorm rounding may differ by one step.
    const auto expectPixel = [&](size_t offset, Rgba want, const char* where) {
        EXPECT_NEAR(h.frame[offset + 0], want.r, 1) << where;
        EXPECT_NEAR(h.frame[offset + 1], want.g, 1) << where;
        EXPECT_NEAR(h.frame[offset + 2], want.b, 1) << where;
        EXPECT_NEAR(h.frame[offset + 3], want.a, 1) << where;
    };
    expectPixel(0, {0, 0, 255, 128}, "first pixel (bottom left)");
    expectPixel((143u * 256u + 255u) * 4u, {255, 0, 0, 255}, "last row (top right)");
    const size_t crop = 256u * 144u * 4u;
    expectPixel(crop, {255, 0, 0, 255}, "crop, first pixel");
    expectPixel(crop + (128u * 128u - 1u) * 4u, {255, 0, 0, 255}, "crop, last pixel");

    // Without the face wanted, the crop is left out again.
    Access::setWorkerState(subject_, false, false);
    args.wantFace = false;
    frame(input, 3.0, args);
    drainHandOff();
    EXPECT_EQ(Access::handOff(subject_).frame.size(), 256u * 144u * 4u);
}

TEST_F(SubjectGLHalf, CapturesAtMostThirtyTimesASecondOnlyWhileIdleAndAtOnceAfterTheClockWentBack) {
    std::unique_ptr<Input> input(uniformInput({10, 20, 30, 255}));
    struct Step {
        double now;
        bool workerBusy;
        bool captured;
        const char* why;
    };
    const Step steps[] = {
        {0.0, false, true, "the first frame"},
        {0.02, false, false, "1/50 s later"},
        {1.0 / 30.0, false, true, "exactly 1/30 s after the first"},
        {1.0 / 30.0 + 0.03, false, false, "0.03 s later"},
        {0.01, false, true, "the clock went back"},
        {0.02, false, false, "0.01 s after that"},
        {0.5, true, false, "the worker is busy"},
        {0.6, false, true, "idle again"},
    };
    double last = -1.0;
    for (const Step& step : steps) {
        Access::setWorkerState(subject_, false, step.workerBusy);
        frame(*input, step.now);
        const bool captured = Access::lastCapture(subject_) != last;
        EXPECT_EQ(captured, step.captured) << step.why;
        EXPECT_EQ(Access::capturesInFlight(subject_), captured ? 1 : 0) << step.why;
        last = Access::lastCapture(subject_);
        drainHandOff();
    }
}

TEST_F(SubjectGLHalf, BusyWorkerIsHandedNothingAndCompletedReadbacksAreDropped) {
    std::unique_ptr<Input> input(uniformInput({10, 20, 30, 255}));
    frame(*input, 1.0);
    ASSERT_EQ(Access::capturesInFlight(subject_), 1);
    Access::setWorkerState(subject_, false, true); // the worker took an earlier frame
    for (int i = 1; i <= 5; ++i) {
        frame(*input, 1.0 + i);
        EXPECT_EQ(Access::capturesInFlight(subject_), 0) << "the completed slot is free again";
        EXPECT_FALSE(Access::handOff(subject_).pending) << "nothing is queued behind the busy one";
        EXPECT_EQ(Access::lastCapture(subject_), 1.0) << "no capture while busy";
    }
}

// An effect that opts into a capture in flight: one frame is captured while the worker is busy,
// kept once its readback is done, and handed over as soon as the worker is idle; meanwhile no
// second capture is made.
TEST_F(SubjectGLHalf, CapturingEveryFrameAutoShowsTheInputAlphaFromTheFirstReadBackCapture) {
    // No result is ever published: only the captures can tell that the input has transparency.
    // The analysis image repeats the input's rows, so a transparent row of 36 is 1/36 of it.
    struct Case {
        int transparentRows;
        bool alphaShown;
    };
    const Case cases[] = {{0, false}, {1, true}, {18, true}};
    for (const Case& c : cases) {
        subject_.setCaptureInFlight(true);
        restart();
        Input input(64, 36, [&](int, int y) {
            return y < c.transparentRows ? Rgba{0, 0, 0, 0} : Rgba{90, 60, 30, 255};
        });
        FrameArgs args;
        args.mode = fx::kSubjectAuto;
        frame(input, 1.0, args);
        EXPECT_EQ(mask(), std::vector<uint8_t>(64u * 36u, 0)) << "nothing read back yet";
        // The first capture is read back at the start of the next frame, and its fence may
        // take one more.
        frame(input, 1.01, args);
        frame(input, 1.02, args);
        std::vector<uint8_t> expected(64u * 36u, 0);
        if (c.alphaShown) {
            std::fill(expected.begin() + 64 * c.transparentRows, expected.end(), 255);
        }
        EXPECT_EQ(mask(), expected) << c.transparentRows << " transparent rows";
    }
}

TEST_F(SubjectGLHalf, InputAlphaModeMasksWithTheInputAlphaFromTheFirstFrameAndCapturesNothing) {
    // The frame is the lower-left 16 x 12 of a 32 x 16 texture, as hosts with padded textures
    // hand it over; only that part may reach the mask.
    const auto alphaAt = [](int x, int y) { return static_cast<uint8_t>((x * 16 + y * 5) % 256); };
    Input input(32, 16, [&](int x, int y) {
        if (x >= 16 || y >= 12) {
            return Rgba{0, 0, 0, 255};
        }
        const uint8_t a = alphaAt(x, y);
        return Rgba{static_cast<uint8_t>(a / 2), 0, a, a};
    });
    FrameArgs args;
    args.width = 16;
    args.height = 12;
    args.mode = fx::kSubjectInputAlpha;
    args.uvMax[0] = 0.5f;
    args.uvMax[1] = 0.75f;
    for (int i = 0; i < 5; ++i) {
        frame(input, 1.0 + i, args);
        const std::vector<uint8_t> m = mask();
        ASSERT_EQ(m.size(), 16u * 12u);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Mask pixels sit on input texel centres: the alpha comes through unfiltered.
                ASSERT_EQ(m[static_cast<size_t>(y * 16 + x)], alphaAt(x, y))
                    << "frame " << i << ", pixel " << x << ", " << y;
            }
        }
        EXPECT_EQ(Access::lastCapture(subject_), -1.0) << "frame " << i;
        EXPECT_EQ(Access::capturesInFlight(subject_), 0);
        EXPECT_FALSE(Access::handOff(subject_).pending);
    }
}

TEST_F(SubjectGLHalf, PersonModesShowNothingBeforeTheFirstResultWhateverTheAlpha) {
    // Mostly transparent input: the alpha path would give a non-empty mask.
    Input input(8, 8, [](int x, int) { return Rgba{0, 0, 0, static_cast<uint8_t>(x * 30)}; });
    FrameArgs args;
    args.mode = fx::kSubjectInputAlpha;
    frame(input, 1.0, args);
    ASSERT_NE(mask(), std::vector<uint8_t>(64u * 36u, 0));
    for (const int32_t mode : {fx::kSubjectAuto, fx::kSubjectAiPerson}) {
        args.mode = mode;
        frame(input, 2.0 + mode, args);
        EXPECT_EQ(mask(), std::vector<uint8_t>(64u * 36u, 0)) << "mode " << mode;
    }
}

TEST_F(SubjectGLHalf, AutoModeFollowsTheTransparencyTheAnalysisSaw) {
    // Input alpha 77 everywhere; the person mask is full: the two sources cannot be confused.
    std::unique_ptr<Input> input(uniformInput({50, 50, 50, 77}));
    struct Case {
        int32_t mode;
        bool inputHasAlpha;
        uint8_t maskValue;
    };
    const Case cases[] = {
        {fx::kSubjectAuto, true, 77},      {fx::kSubjectAuto, false, 255},
        {fx::kSubjectAiPerson, true, 255}, {fx::kSubjectInputAlpha, false, 77},
        {fx::kSubjectAuto, true, 77},
    };
    double now = 1.0;
    for (const Case& c : cases) {
        fx::SubjectInfo info = someResult(0.0f);
        info.inputHasAlpha = c.inputHasAlpha;
        publish(subject_, info, 255);
        FrameArgs args;
        args.mode = c.mode;
        frame(*input, now += 1.0, args);
        EXPECT_EQ(subject_.current().inputHasAlpha, c.inputHasAlpha);
        EXPECT_EQ(mask(), std::vector<uint8_t>(64u * 36u, c.maskValue))
            << "mode " << c.mode << ", inputHasAlpha " << c.inputHasAlpha;
    }
}

TEST_F(SubjectGLHalf, WholeFrameReleasesTheMaskCapturesNothingAndKeepsTheNumbers) {
    std::unique_ptr<Input> input(uniformInput({10, 20, 30, 255}));
    publish(subject_, someResult(0.05f));
    frame(*input, 1.0);
    ASSERT_NE(subject_.maskTexture(), 0u);
    const fx::SubjectInfo before = subject_.current();
    ASSERT_TRUE(before.hasPerson);
    drainHandOff();

    FrameArgs args;
    args.mode = fx::kSubjectWholeFrame;
    publish(subject_, someResult(0.2f)); // not taken over in this mode
    frame(*input, 2.0, args);
    EXPECT_EQ(subject_.maskTexture(), 0u);
    EXPECT_EQ(Access::maskTarget(subject_).fbo, 0u);
    EXPECT_EQ(Access::lastCapture(subject_), 1.0);
    EXPECT_EQ(Access::capturesInFlight(subject_), 0);
    fx::SubjectInfo expected = before;
    expected.hasPerson = false;
    expectSameNumbers(subject_.current(), expected, "whole frame");
    // What the instance hands the effect instead: one texel, 255.
    fx::Texture white;
    white.id = subject_.whiteTexture();
    white.width = 1;
    white.height = 1;
    EXPECT_EQ(readR8(white), std::vector<uint8_t>{255});

    // Back to a person mode: the mask target is made again.
    frame(*input, 3.0);
    EXPECT_NE(subject_.maskTexture(), 0u);

    // A GL half that only ever sees the whole frame never starts a worker.
    fx::Subject fresh;
    ASSERT_TRUE(fresh.initGL());
    const float uvMax[2] = {1.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        fresh.process(input->texture.id, uvMax, 64, 36, fx::kSubjectWholeFrame, 0.25f, true,
                      1.0 + i, 0.1, host_.fbo);
    }
    EXPECT_FALSE(Access::hasWorkerThread(fresh));
    EXPECT_EQ(Access::lastCapture(fresh), -1.0);
    fresh.releaseGL();
}

TEST_F(SubjectGLHalf, FirstResultShowsAtOnceThenNumbersEaseByTheFrameStep) {
    const fx::SubjectInfo a = someResult(0.0f);
    const fx::SubjectInfo b = someResult(0.1f);
    std::unique_ptr<Input> input(uniformInput({10, 20, 30, 255}));
    struct Case {
        double dt;
        double k;  // box and head: 1 - exp(-14 dt)
        double k3; // luma: 1 - exp(-3 dt)
    };
    const Case cases[] = {
        {0.25, 0.96980, 0.52763}, // the longest step the instance passes
        {1.0 / 60.0, 1.0 - std::exp(-14.0 / 60.0), 1.0 - std::exp(-3.0 / 60.0)},
        {0.0, 0.0, 0.0},
        {-0.1, 0.0, 0.0}, // a clock that went back moves nothing
    };
    double now = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE("dt " + std::to_string(c.dt));
        // Every case starts after the host's DeInitGL / InitGL: whatever current held from the
        // last case, the first result shows unchanged, even with the longest step.
        restart();
        publish(subject_, a);
        FrameArgs args;
        args.dt = 0.25;
        frame(*input, now += 1.0, args);
        expectSameNumbers(subject_.current(), a, "first result");

        publish(subject_, b);
        args.dt = c.dt;
        frame(*input, now += 1.0, args);
        expectSameNumbers(Access::target(subject_), b, "target");
        const fx::SubjectInfo& cur = subject_.current();
        // Float arithmetic on values below 1.
        constexpr double kTolerance = 2e-6;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(cur.box[i], eased(a.box[i], b.box[i], c.k), kTolerance);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(cur.head[i], eased(a.head[i], b.head[i], c.k), kTolerance);
            EXPECT_NEAR(cur.personLum[i], eased(a.personLum[i], b.personLum[i], c.k3), kTolerance);
            EXPECT_NEAR(cur.frameLum[i], eased(a.frameLum[i], b.frameLum[i], c.k3), kTolerance);
        }
    }
}

TEST_F(SubjectGLHalf, FaceBoxSeenForTheFirstTimeTakesX0Y0X1AtOnceAndEasesY1) {
    std::unique_ptr<Input> input(uniformInput({10, 20, 30, 255}));
    const double k = 1.0 - std::exp(-14.0 * 0.25);
    FrameArgs args;
    args.dt = 0.25;
    publish(subject_, someResult(0.0f)); // no face yet: face stays (0, 0, 0, 0)
    frame(*input, 1.0, args);

    fx::SubjectInfo withFace = someResult(0.0f);
    withFace.hasFace = true;
    const float face[4] = {0.4f, 0.5f, 0.6f, 0.8f};
    std::copy(face, face + 4, withFace.face);
    publish(subject_, withFace);
    frame(*input, 2.0, args);
    const fx::SubjectInfo& cur = subject_.current();
    EXPECT_TRUE(cur.hasFace);
    EXPECT_EQ(cur.face[0], face[0]);
    EXPECT_EQ(cur.face[1], face[1]);
    EXPECT_EQ(cur.face[2], face[2]);
    EXPECT_NEAR(cur.face[3], eased(0.0f, face[3], k), 1e-6)
        << "y1 comes after x1 and already eases";

    // Once known, the whole box eases.
    fx::SubjectInfo moved = withFace;
    const float next[4] = {0.5f, 0.4f, 0.7f, 0.9f};
    std::copy(next, next + 4, moved.face);
    publish(subject_, moved);
    float before[4];
    std::copy(cur.face, cur.face + 4, before);
    frame(*input, 3.0, args);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(cur.face[i], eased(before[i], next[i], k), 1e-6) << i;
    }

    // A result without a face keeps the last box.
    fx::SubjectInfo lost = moved;
    lost.hasFace = false;
    lost.face[0] = 0.0f;
    publish(subject_, lost);
    std::copy(cur.face, cur.face + 4, before);
    frame(*input, 4.0, args);
    EXPECT_FALSE(cur.hasFace);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cur.face[i], before[i]) << i;
    }
}

// Over a uniform input and a uniform person mask every weight of the refine pass sees the same
// value, so the result is the edge transition alone.
TEST_F(SubjectGLHalf, EdgeSoftnessSetsTheWidthOfTheMaskTransition) {
    std::unique_ptr<Input> input(uniformInput({90, 120, 60, 255}));
    struct Case {
        float edgeSoft;
        double low, high; // the transition runs from low to high
    };
    const Case cases[] = {
        {0.0f, 0.47f, 0.53f},      // almost hard
        {0.25f, 0.3575f, 0.6425f}, // the "Edge Soft" default
        {1.0f, 0.02f, 0.98f},      // widest
    };
    const uint8_t maskValues[] = {0, 10, 100, 120, 127, 128, 135, 160, 250, 255};
    double now = 1.0;
    for (const Case& c : cases) {
        for (const uint8_t value : maskValues) {
            publish(subject_, someResult(0.0f), value, 4, 4);
            FrameArgs args;
            args.width = 16;
            args.height = 16;
            args.edgeSoft = c.edgeSoft;
            frame(*input, now += 1.0, args);
            const double m = value / 255.0;
            const double t = std::clamp((m - c.low) / (c.high - c.low), 0.0, 1.0);
            const double want = t * t * (3.0 - 2.0 * t);
            // The pass computes in float and the target rounds to 8 bits: one step either way.
            const std::vector<uint8_t> out = mask();
            for (const uint8_t texel : out) {
                ASSERT_NEAR(texel, want * 255.0, 1.0)
                    << "edge soft " << c.edgeSoft << ", mask byte " << int{value};
            }
        }
    }
    EXPECT_EQ(Access::netMask(subject_).width, 4) << "re-made at the size of the result";
    EXPECT_EQ(Access::netMask(subject_).height, 4);
}

TEST_F(SubjectGLHalf, RefinedMaskFollowsTheInputsEdgeNotTheCoarseMasksBlur) {
    // Person mask: 8 x 8, full on columns 0..4, empty from 5 on: upsampled to 64 columns and
    // cut at 0.5 its edge would lie at x = 40. The input's edge lies at x = 36: guided by it,
    // the refined mask ends there.
    Input input(64, 16, [](int x, int) {
        return x < 36 ? Rgba{230, 230, 230, 255} : Rgba{20, 20, 20, 255};
    });
    std::vector<uint8_t> coarse(64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            coarse[static_cast<size_t>(y * 8 + x)] = x < 5 ? 255 : 0;
        }
    }
    Access::publish(subject_, someResult(0.0f), 8, 8, coarse);
    FrameArgs args;
    args.width = 64;
    args.height = 16;
    args.edgeSoft = 0.0f;
    frame(input, 1.0, args);
    const std::vector<uint8_t> out = mask();
    for (int x = 0; x < 64; ++x) {
        const uint8_t texel = out[static_cast<size_t>(8 * 64 + x)];
        if (x < 36) {
            EXPECT_EQ(texel, 255) << "column " << x;
        } else {
            EXPECT_EQ(texel, 0) << "column " << x;
        }
    }
}

// ---- The real worker, held inside an analysis.

std::mutex gGateMutex;
std::condition_variable gGateChanged;
bool gGateOpen = false;
bool gWorkerInside = false;

// Holds the worker inside its analysis until the gate opens; the analysis then fails, so no
// network runs and nothing is published.
void holdWorker() {
    std::unique_lock<std::mutex> lock(gGateMutex);
    gWorkerInside = true;
    gGateChanged.notify_all();
    gGateChanged.wait(lock, [] { return gGateOpen; });
    gWorkerInside = false;
    gGateChanged.notify_all();
    throw std::runtime_error("held analysis ends");
}

void openGate() {
    std::lock_guard<std::mutex> lock(gGateMutex);
    gGateOpen = true;
    gGateChanged.notify_all();
}

TEST(SubjectWorker, GLThreadNeverWaitsForTheWorkerNorQueuesFramesBehindIt) {
    gGateOpen = false;
    gWorkerInside = false;
    fx::gAnalysisHook = holdWorker;
    fx::RenderTarget host;
    ASSERT_TRUE(host.create(4, 4, GL_RGBA8, false, false));
    std::unique_ptr<Input> input(uniformInput({10, 20, 30, 255}));
    fx::Subject subject;
    // Whatever fails below, the worker is let go before the subject joins it.
    struct GateGuard {
        ~GateGuard() { openGate(); }
    } gateGuard;
    ASSERT_TRUE(subject.initGL());
    const float uvMax[2] = {1.0f, 1.0f};
    double now = 1.0;
    const auto hostFrame = [&] {
        now += 0.1; // far beyond the capture interval: only the worker's state holds captures back
        subject.process(input->texture.id, uvMax, 64, 36, fx::kSubjectAiPerson, 0.25f, false, now,
                        0.1, host.fbo);
        glFinish();
    };

    // The first capture goes to the worker, which then stays inside its analysis.
    hostFrame();
    ASSERT_TRUE(Access::hasWorkerThread(subject));
    for (int i = 0; i < 100 && Access::capturesInFlight(subject) > 0; ++i) {
        hostFrame();
    }
    {
        std::unique_lock<std::mutex> lock(gGateMutex);
        ASSERT_TRUE(gGateChanged.wait_for(lock, std::chrono::seconds(30), [] {
            return gWorkerInside;
        })) << "the worker never took the frame";
    }
    const double heldSince = Access::lastCapture(subject);

    for (int i = 0; i < 100; ++i) {
        hostFrame();
        const fx::SubjectTestAccess::HandOff h = Access::handOff(subject);
        ASSERT_TRUE(h.busy) << "frame " << i;
        ASSERT_FALSE(h.pending) << "frame " << i << ": a frame was queued behind the busy worker";
        ASSERT_EQ(Access::capturesInFlight(subject), 0) << "frame " << i;
        ASSERT_EQ(Access::lastCapture(subject), heldSince) << "frame " << i;
    }

    // Once the worker is idle again, the next frame is captured for it.
    openGate();
    for (int i = 0; i < 3000 && Access::handOff(subject).busy; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(Access::handOff(subject).busy);
    hostFrame();
    EXPECT_EQ(Access::lastCapture(subject), now);

    subject.releaseGL(); // stops and joins the worker
    EXPECT_FALSE(Access::hasWorkerThread(subject));
    fx::gAnalysisHook = nullptr;
    host.release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
