// The worker's mask between the network and the published bytes, reached through the mask seam on
// the real worker thread with the real networks: a probability that is not finite counts as 0 and
// does not stay in the smoothing, and a frame that fails after its mask was kept for smoothing
// leaves the smoothing as the published size says.
#include "fx/subject/subject.h"
#include "fx/subject/subject_analysis.h"

#include "tests/subject/subject_pictures.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

using Access = fx::SubjectTestAccess;
using subject_test::fixture;
using subject_test::grey;
using subject_test::Picture;
using subject_test::waitIdle;

// What the seam saw and does. Written by the worker inside the analysis and read by the test once
// the worker is idle again, which the subject's lock orders.
struct Seam {
    int frame = 0;        // analyses that reached the network's output
    int poisonFrame = -1; // this analysis gets `poison` at the most certain pixel
    float poison = 0.0f;
    size_t pixel = 0;        // that pixel, top row first
    int failFrame = -1;      // this analysis throws once its mask is kept
    std::vector<float> raw;  // the network's output of the last analysis
    std::vector<float> kept; // the smoothed mask kept by the last analysis
};
Seam gSeam;

void seam(fx::MaskStep step, std::span<float> mask) {
    if (step == fx::MaskStep::kNetworkOutput) {
        gSeam.raw.assign(mask.begin(), mask.end());
        if (gSeam.frame == gSeam.poisonFrame) {
            gSeam.pixel =
                static_cast<size_t>(std::max_element(mask.begin(), mask.end()) - mask.begin());
            mask[gSeam.pixel] = gSeam.poison;
        }
        ++gSeam.frame;
        return;
    }
    gSeam.kept.assign(mask.begin(), mask.end());
    if (gSeam.frame - 1 == gSeam.failFrame) {
        throw std::runtime_error("fails after the mask step");
    }
}

// Sets the seam for one test and clears it whatever way the test ends.
struct SeamGuard {
    SeamGuard() {
        gSeam = Seam{};
        fx::gMaskHook.store(seam);
    }
    ~SeamGuard() { fx::gMaskHook.store(nullptr); }
};

std::vector<uint8_t> bytesOf(const std::vector<float>& mask, int32_t width, int32_t height) {
    std::vector<uint8_t> bytes;
    fx::maskToBytes(mask, width, height, bytes);
    return bytes;
}

std::vector<float> smoothed(const std::vector<float>& previous, const std::vector<float>& m) {
    std::vector<float> out(m.size());
    for (size_t i = 0; i < m.size(); ++i)
        out[i] = fx::smoothMaskValue(previous[i], m[i]);
    return out;
}

Access::Published analyse(fx::Subject& subject, const Picture& p) {
    Access::handOver(subject, p.capture(), p.width, p.height);
    EXPECT_TRUE(waitIdle(subject));
    return Access::read(subject);
}

// Two frames of the same picture, the first with its most certain person pixel poisoned: every
// non-finite value must give what 0 gives, in the bytes and in the numbers, in both frames.
TEST(SubjectMaskSteps, NonFiniteProbabilityCountsAsZeroAndDoesNotStayInTheSmoothing) {
    const Picture astro = fixture("astro_wide.rgba", 256, 144);
    const float inf = std::numeric_limits<float>::infinity();
    const float poisons[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    std::vector<Access::Published> reference; // the two frames with the pixel at 0
    for (const float poison : poisons) {
        SCOPED_TRACE("poison " + std::to_string(poison));
        const SeamGuard guard;
        gSeam.poisonFrame = 0;
        gSeam.poison = poison;
        fx::Subject subject;
        ASSERT_TRUE(Access::start(subject));
        std::vector<Access::Published> frames;
        frames.push_back(analyse(subject, astro));
        frames.push_back(analyse(subject, astro));
        subject.stopWorker();
        ASSERT_EQ(frames[1].serial, 2u);

        // The pixel, bottom row first in the bytes.
        const size_t row = gSeam.pixel / 256, column = gSeam.pixel % 256;
        const size_t byte = (143 - row) * 256 + column;
        EXPECT_EQ(frames[0].mask[byte], 0) << "counted as 0";
        EXPECT_EQ(frames[1].mask[byte],
                  fx::maskByte(fx::smoothMaskValue(0.0f, gSeam.raw[gSeam.pixel])))
            << "smoothed against 0, not against what the network gave";
        EXPECT_GT(frames[1].mask[byte], 200) << "the network is sure about this pixel";
        if (reference.empty()) {
            reference = frames;
            continue;
        }
        for (size_t f = 0; f < 2; ++f) {
            EXPECT_EQ(frames[f].mask, reference[f].mask) << "frame " << f;
            const fx::SubjectInfo& a = frames[f].info;
            const fx::SubjectInfo& b = reference[f].info;
            EXPECT_EQ(a.hasPerson, b.hasPerson) << "frame " << f;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(a.box[i], b.box[i]) << "frame " << f << ", box " << i;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(a.head[i], b.head[i]) << "frame " << f << ", head " << i;
                EXPECT_EQ(a.personLum[i], b.personLum[i]) << "frame " << f << ", personLum " << i;
                EXPECT_EQ(a.frameLum[i], b.frameLum[i]) << "frame " << f << ", frameLum " << i;
            }
        }
    }
}

// Published astro, then a frame that fails once its mask is kept, then astro again.
TEST(SubjectMaskSteps, FrameFailingAfterTheMaskStepIsSmoothedAgainstOnlyAtThePublishedSize) {
    const Picture astro = fixture("astro_wide.rgba", 256, 144);
    struct Case {
        Picture failing;
        bool smoothedAgainstIt;
        const char* what;
    };
    const Case cases[] = {
        {grey(256, 144, 60), true, "the published size: the next frame smooths against it"},
        {fixture("rocket_sq.rgba", 256, 256), false,
         "another size: the next frame is not smoothed at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeamGuard guard;
        gSeam.failFrame = 1;
        fx::Subject subject;
        ASSERT_TRUE(Access::start(subject));
        analyse(subject, astro);
        EXPECT_EQ(analyse(subject, c.failing).serial, 1u) << "the failing frame publishes nothing";
        const std::vector<float> failedMask = gSeam.kept;
        const Access::Published r = analyse(subject, astro);
        subject.stopWorker();
        ASSERT_EQ(r.serial, 2u);
        EXPECT_EQ(r.mask, bytesOf(c.smoothedAgainstIt ? smoothed(failedMask, gSeam.raw) : gSeam.raw,
                                  256, 144));
    }
}

} // namespace
