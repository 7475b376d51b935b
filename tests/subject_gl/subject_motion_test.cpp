// The mask of an effect that captures every frame, moved with the picture and filtered in time,
// and the delayed pictures, without the network: the worker is parked and the test publishes a
// known mask for a known capture, then draws frames whose picture moved by a known offset since
// that capture.
#include "fx/gl/texture.h"
#include "fx/subject/subject.h"
#include "tests/subject_gl/parked_subject.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Access = fx::SubjectTestAccess;

// The frame is as large as the analysis image, so one pixel of motion is one pixel everywhere.
constexpr int kWidth = 256;
constexpr int kHeight = 144;

// A random value per lattice point, smoothly interpolated between them.
float valueNoise(float x, float y, float cell, unsigned salt) {
    const auto lattice = [salt](int i, int j) {
        unsigned h = static_cast<unsigned>(i) * 73856093u ^ static_cast<unsigned>(j) * 19349663u ^
                     salt * 83492791u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<float>((h ^ (h >> 16)) & 1023u) / 1023.0f;
    };
    const float fx = x / cell, fy = y / cell;
    const int i = static_cast<int>(std::floor(fx)), j = static_cast<int>(std::floor(fy));
    const auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float tx = smooth(fx - static_cast<float>(i)), ty = smooth(fy - static_cast<float>(j));
    const float bottom = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * tx;
    const float top = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * tx;
    return bottom + (top - bottom) * ty;
}

// Texture at several scales, as a real background has: something to hold on to everywhere.
float texturedLuma(float x, float y) {
    return 0.1f + 0.4f * valueNoise(x, y, 24.0f, 1) + 0.3f * valueNoise(x, y, 9.0f, 2) +
           0.2f * valueNoise(x, y, 4.0f, 3);
}

// An unrelated picture: what a cut to another shot shows.
float otherLuma(float x, float y) {
    return 0.1f + 0.5f * valueNoise(x, y, 20.0f, 4) + 0.3f * valueNoise(x, y, 6.0f, 5);
}

// A picture of luma(x - dx, y - dy) (moved by dx, dy), plus fresh noise of sigma when given.
struct Picture {
    fx::Texture texture;
    Picture(const std::function<float(float, float)>& luma, float dx, float dy, float sigma = 0.0f,
            unsigned seed = 1) {
        std::mt19937 rng(seed);
        std::normal_distribution<float> noise(0.0f, sigma > 0.0f ? sigma : 1.0f);
        std::vector<uint8_t> bytes;
        for (int y = 0; y < kHeight; ++y) { // rows bottom up, as GL keeps them
            for (int x = 0; x < kWidth; ++x) {
                float v = luma(static_cast<float>(x) - dx, static_cast<float>(y) - dy);
                v += sigma > 0.0f ? noise(rng) * sigma : 0.0f;
                const auto b =
                    static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
                bytes.insert(bytes.end(), {b, b, b, 255});
            }
        }
        EXPECT_TRUE(texture.create(kWidth, kHeight, GL_RGBA8, true, false, bytes.data()));
    }
    ~Picture() { texture.release(); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

// The network's answer for the first picture: a person-sized block, rows bottom up, with a
// two-pixel ramp at its edges as networks give them.
std::vector<uint8_t> blockMask(int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> mask(static_cast<size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int inside = std::min({x - x0, x1 - 1 - x, y - y0, y1 - 1 - y});
            mask[static_cast<size_t>(y * kWidth + x)] =
                static_cast<uint8_t>(inside < 0    ? 0
                                     : inside >= 2 ? 255
                                                   : 85 * (inside + 1));
        }
    }
    return mask;
}

struct Centroid {
    double x = 0.0, y = 0.0;
    int count = 0;
};

Centroid centroidOf(const std::vector<uint8_t>& mask) {
    Centroid c;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (mask[static_cast<size_t>(y * kWidth + x)] >= 128) {
                c.x += x;
                c.y += y;
                ++c.count;
            }
        }
    }
    if (c.count > 0) {
        c.x /= c.count;
        c.y /= c.count;
    }
    return c;
}

class MotionMask : public ParkedSubject {
protected:
    void SetUp() override {
        ParkedSubject::SetUp();
        captureEveryFrame();
    }

    // One host frame at 60 fps; the stand-in worker takes whatever was handed over.
    void frame(const Picture& picture) {
        now_ += 1.0 / 60.0;
        const float uvMax[2] = {1.0f, 1.0f};
        subject_.process(picture.texture.id, uvMax, kWidth, kHeight, fx::kSubjectAiPerson, 0.0f,
                         false, now_, 1.0 / 60.0, host_.fbo);
        glFinish();
        Access::setWorkerState(subject_, false, false);
    }
    // The network's mask for the capture of the last frame, taken over by the next one.
    void publishForLastCapture(const std::vector<uint8_t>& mask) {
        fx::SubjectInfo info;
        info.hasPerson = true;
        Access::publish(subject_, info, kWidth, kHeight, mask, Access::captureSerial(subject_));
    }
    std::vector<uint8_t> shown() const {
        return gltest::readR8(Access::maskTarget(subject_).color);
    }

    double now_ = 1.0;
};

// Known mask centre: the block below.
constexpr int kX0 = 96, kY0 = 40, kX1 = 160, kY1 = 110;

TEST_F(MotionMask, MaskFollowsThePictureMovedSinceItsCaptureOrStaysWhereNothingCanBeMatched) {
    struct Case {
        const char* name;
        std::function<float(float, float)> after; // the picture of the frame drawn
        float dx, dy;                             // how far it moved since the capture
        float expectDx, expectDy;                 // how far the mask should move
    };
    const Case cases[] = {
        {"still", texturedLuma, 0.0f, 0.0f, 0.0f, 0.0f},
        {"right 4", texturedLuma, 4.0f, 0.0f, 4.0f, 0.0f},
        {"left 7, up 3", texturedLuma, -7.0f, 3.0f, -7.0f, 3.0f},
        {"right 12, down 6", texturedLuma, 12.0f, -6.0f, 12.0f, -6.0f},
        {"flat", [](float, float) { return 0.5f; }, 6.0f, 0.0f, 0.0f, 0.0f},
        {"cut", otherLuma, 6.0f, 0.0f, 0.0f, 0.0f},
    };
    const Centroid placed = centroidOf(blockMask(kX0, kY0, kX1, kY1));
    for (const Case& c : cases) {
        subject_.releaseGL();
        ASSERT_TRUE(subject_.initGL());
        Access::parkWorker(subject_);
        const bool flat = std::string(c.name) == "flat";
        const Picture before(flat ? c.after : texturedLuma, 0.0f, 0.0f);
        const Picture after(c.after, c.dx, c.dy);
        frame(before);
        publishForLastCapture(blockMask(kX0, kY0, kX1, kY1));
        frame(after);
        const Centroid moved = centroidOf(shown());
        EXPECT_NEAR(moved.x - placed.x, c.expectDx, 1.0) << c.name;
        EXPECT_NEAR(moved.y - placed.y, c.expectDy, 1.0) << c.name;
        EXPECT_NEAR(moved.count, placed.count, placed.count * 0.05) << c.name;
    }
}

// A region's own mask, published for the capture whose whole-frame mask is shown, is drawn where
// the picture moved its person since, as the whole frame's mask is; after a cut it is not drawn.
TEST_F(MotionMask, ARegionsMaskMovesWithThePictureAndIsNotCarriedOverACut) {
    struct Case {
        const char* name;
        std::function<float(float, float)> after;
        float dx, dy;
        bool drawn;
    };
    const Case cases[] = {
        {"still", texturedLuma, 0.0f, 0.0f, true},
        {"right 4", texturedLuma, 4.0f, 0.0f, true},
        {"left 7, up 3", texturedLuma, -7.0f, 3.0f, true},
        {"cut", otherLuma, 6.0f, 0.0f, false},
    };
    // The region covers frame columns 64..191 and rows 29..114 (from the bottom); its mask's
    // block (the square's middle half each way) is columns 96..159 and rows 50..93.
    const fx::StageRect rect{0.25f, 0.2f, 0.5f, 0.6f};
    constexpr int kSide = fx::kStageRegionSide;
    std::vector<uint8_t> block(size_t(kSide * kSide), 0);
    for (int y = kSide / 4; y < 3 * kSide / 4; ++y) {
        std::fill_n(block.begin() + y * kSide + kSide / 4, kSide / 2, uint8_t(255));
    }
    subject_.setTracksPeople(true);
    Centroid placed;
    for (const Case& c : cases) {
        subject_.releaseGL();
        ASSERT_TRUE(subject_.initGL());
        Access::parkWorker(subject_);
        const Picture before(texturedLuma, 0.0f, 0.0f);
        const Picture after(c.after, c.dx, c.dy);
        frame(before); // the region's mask and the whole frame's (nobody) come from this capture
        Access::publish(subject_, fx::SubjectInfo{}, kWidth, kHeight,
                        std::vector<uint8_t>(size_t(kWidth * kHeight), 0),
                        Access::captureSerial(subject_));
        Access::publishRegion(subject_, 0, rect, block, Access::captureSerial(subject_));
        frame(after);
        const Centroid moved = centroidOf(shown());
        if (!c.drawn) {
            EXPECT_EQ(moved.count, 0) << c.name;
            continue;
        }
        if (placed.count == 0) {
            placed = moved; // the still case
            EXPECT_NEAR(placed.x, 127.5, 1.0);
            EXPECT_NEAR(placed.y, 71.5, 1.0);
        }
        EXPECT_NEAR(moved.x - placed.x, c.dx, 1.0) << c.name;
        EXPECT_NEAR(moved.y - placed.y, c.dy, 1.0) << c.name;
        EXPECT_NEAR(moved.count, placed.count, placed.count * 0.05) << c.name;
    }
}

// On a still picture a new result moves the shown mask by the worker's own smoothing step and no
// further: a pixel the network is unsure of (one half) moves 35 % of the way from what was shown.
TEST_F(MotionMask, OnAStillPictureOneResultMovesTheMaskByTheWorkersStepAndNoMore) {
    const Picture still(texturedLuma, 0.0f, 0.0f);
    const auto softFrame = [&] {
        now_ += 1.0 / 60.0;
        const float uvMax[2] = {1.0f, 1.0f};
        // The softest edge: the cut is smoothstep(0.02, 0.98, m), so the value shows through.
        subject_.process(still.texture.id, uvMax, kWidth, kHeight, fx::kSubjectAiPerson, 1.0f,
                         false, now_, 1.0 / 60.0, host_.fbo);
        glFinish();
        Access::setWorkerState(subject_, false, false);
    };
    softFrame();
    publishForLastCapture(std::vector<uint8_t>(size_t(kWidth * kHeight), 0));
    softFrame(); // nobody, taken at once (the first result)
    now_ += 0.5; // a whole interval of the worker's results since, short of a pause
    publishForLastCapture(std::vector<uint8_t>(size_t(kWidth * kHeight), 128));
    softFrame();
    const float m = 128.0f / 255.0f;
    const float step = std::fabs(2.0f * m - 1.0f) * 0.65f + 0.35f;
    const float t = std::clamp((step * m - 0.02f) / 0.96f, 0.0f, 1.0f);
    const float expected = t * t * (3.0f - 2.0f * t) * 255.0f;
    const std::vector<uint8_t> mask = shown();
    EXPECT_NEAR(float(mask[size_t(kHeight / 2 * kWidth + kWidth / 2)]), expected, 4.0f);
}

TEST_F(MotionMask, StillNoisyPictureKeepsItsEdgeAndAMovedOneIsFollowedInTheSameFrame) {
    // The network's answer wavers along the edge from frame to frame, as it does on fresh noise.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> waver(-40, 40);
    const std::vector<uint8_t> block = blockMask(kX0, kY0, kX1, kY1);
    std::vector<uint8_t> previous;
    int changed = 0;
    const int edgeLength = 2 * ((kX1 - kX0) + (kY1 - kY0));
    const int frames = 60;
    for (int i = 0; i < frames; ++i) {
        const Picture still(texturedLuma, 0.0f, 0.0f, 3.0f / 255.0f, static_cast<unsigned>(i + 1));
        frame(still);
        std::vector<uint8_t> answer = block;
        for (uint8_t& v : answer) {
            if (v != 0 && v != 255) {
                v = static_cast<uint8_t>(std::clamp(v + waver(rng), 0, 255));
            }
        }
        publishForLastCapture(answer);
        const std::vector<uint8_t> now = shown();
        if (i > 10) {
            for (size_t p = 0; p < now.size(); ++p) {
                changed += std::abs(now[p] - previous[p]) > 64 ? 1 : 0;
            }
        }
        previous = now;
    }
    // The goal of the product: pixels that change alpha by more than 64/255 a frame stay within
    // 0.5 % of the edge length.
    EXPECT_LE(static_cast<double>(changed) / (frames - 12), 0.005 * edgeLength);

    // The picture moves by 8 pixels: the mask of the last still capture is drawn where the
    // picture is now, in this very frame.
    const Centroid placed = centroidOf(previous);
    const Picture moved(texturedLuma, 8.0f, 0.0f, 3.0f / 255.0f, 99);
    frame(moved);
    const Centroid followed = centroidOf(shown());
    EXPECT_NEAR(followed.x - placed.x, 8.0, 1.0);
    EXPECT_NEAR(followed.y - placed.y, 0.0, 1.0);
}

TEST_F(MotionMask, DriverRefusingTheMotionTargetsLeavesTheMaskUnmovedAndSaysSoOnce) {
    const Picture before(texturedLuma, 0.0f, 0.0f), after(texturedLuma, 6.0f, 0.0f);
    frame(before); // the GL half's own targets exist; the motion's are made on first use
    const Centroid placed = centroidOf(blockMask(kX0, kY0, kX1, kY1));
    gltest::GLCallCounter driver;
    driver.refuseFramebuffers(GL_FRAMEBUFFER_UNSUPPORTED);
    publishForLastCapture(blockMask(kX0, kY0, kX1, kY1));
    for (int i = 0; i < 4; ++i) {
        frame(after);
        const Centroid shownNow = centroidOf(shown());
        EXPECT_NEAR(shownNow.x, placed.x, 1.0) << "frame " << i;
        EXPECT_NEAR(shownNow.y, placed.y, 1.0) << "frame " << i;
    }
    const std::vector<std::string> lines = gltest::takeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("fbo incomplete"), std::string::npos) << lines.front();
}

// The first texel of an RGBA8 texture.
std::vector<uint8_t> firstTexel(GLuint texture) {
    std::vector<uint8_t> texels(static_cast<size_t>(kWidth * kHeight * 4));
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return {texels[0], texels[1], texels[2], texels[3]};
}

TEST_F(MotionMask, DelayedPictureIsTheInputWhoseMaskIsShownAndGoesWhenTurnedOff) {
    const auto grey = [](float level) { return [level](float, float) { return level / 255.0f; }; };
    const Picture first(grey(40.0f), 0.0f, 0.0f), second(grey(80.0f), 0.0f, 0.0f),
        third(grey(120.0f), 0.0f, 0.0f);
    // Warm: every target of the mask path exists before counting, as many lumas as these frames
    // keep included.
    for (int i = 0; i < 4; ++i) {
        frame(first);
        publishForLastCapture(blockMask(kX0, kY0, kX1, kY1));
        frame(second);
        frame(third);
    }
    EXPECT_EQ(subject_.delayedPicture(), 0u) << "off";

    gltest::GLCallCounter census;
    subject_.setDelayPicture(true);
    frame(first);
    EXPECT_EQ(subject_.delayedPicture(), 0u) << "the shown mask's picture was not kept";
    publishForLastCapture(blockMask(kX0, kY0, kX1, kY1));
    frame(second);
    frame(third); // the result of the first picture is still the one shown
    ASSERT_NE(subject_.delayedPicture(), 0u);
    EXPECT_EQ(firstTexel(subject_.delayedPicture()), (std::vector<uint8_t>{40, 40, 40, 255}));
    publishForLastCapture(blockMask(kX0, kY0, kX1, kY1));
    frame(first);
    EXPECT_EQ(firstTexel(subject_.delayedPicture()), (std::vector<uint8_t>{120, 120, 120, 255}));
    EXPECT_GT(census.liveObjects(gltest::GLObjectKind::Texture), 0);

    subject_.setDelayPicture(false);
    EXPECT_EQ(subject_.delayedPicture(), 0u);
    EXPECT_EQ(census.liveObjects(gltest::GLObjectKind::Texture), 0);
    EXPECT_EQ(census.liveObjects(gltest::GLObjectKind::Framebuffer), 0);
}

} // namespace
