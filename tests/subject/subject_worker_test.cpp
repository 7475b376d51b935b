// The analysis worker on its real thread with the real networks, driven the way the GL thread
// drives it: frames handed over and results read through the fields the two threads share, under
// the subject's lock. No GL: the subject's GL half is never initialised here. Every case runs
// under ThreadSanitizer as well.
#include "fx/subject/subject.h"
#include "fx/subject/subject_analysis.h"
#include "fx/subject/subject_measure.h"

#include "fx/nn/models.h"
#include "fx/nn/net.h"
#include "plugin/log.h"
#include "plugin/log_callback.h"
#include "tests/subject/subject_pictures.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Access = fx::SubjectTestAccess;
using subject_test::fixture;
using subject_test::grey;
using subject_test::kWaitLimit;
using subject_test::Picture;
using subject_test::waitFor;
using subject_test::waitIdle;

// What the segmentation network itself says about a picture, run here on the test's thread.
std::vector<float> networkMask(const Picture& p) {
    fx::Net net;
    net.load(p.height == 144 ? fx::kSegNetWide : fx::kSegNetSquare);
    std::vector<float>& input = net.buffer(net.inputIndex());
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(p.topDown[i / 3 * 4 + i % 3]) / 255.0f;
    net.run();
    return net.buffer(net.outputIndex());
}

// The smoothing of a new mask against the previous one, written out once more.
std::vector<float> smoothed(const std::vector<float>& previous, const std::vector<float>& m) {
    std::vector<float> out(m.size());
    for (size_t i = 0; i < m.size(); ++i)
        out[i] =
            previous[i] + (m[i] - previous[i]) * (std::fabs(2.0f * m[i] - 1.0f) * 0.65f + 0.35f);
    return out;
}

std::vector<uint8_t> bytesOf(const std::vector<float>& mask, int32_t width, int32_t height) {
    std::vector<uint8_t> bytes;
    fx::maskToBytes(mask, width, height, bytes);
    return bytes;
}

// Clears the hook whatever way a test ends.
struct HookGuard {
    explicit HookGuard(void (*hook)()) { fx::gAnalysisHook.store(hook); }
    ~HookGuard() { fx::gAnalysisHook.store(nullptr); }
};

TEST(SubjectMask, SmoothingAndBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float previous, current, smoothed;
    } smoothing[] = {
        {0.0f, 0.5f, 0.175f}, // undecided: keeps 65 % of the previous value
        {0.0f, 1.0f, 1.0f},   // sure: takes the new value
        {0.0f, 0.0f, 0.0f},
        {1.0f, 0.5f, 0.825f},
    };
    for (const auto& c : smoothing)
        EXPECT_NEAR(fx::smoothMaskValue(c.previous, c.current), c.smoothed, 1e-6f)
            << c.previous << " -> " << c.current;

    const struct {
        float m;
        int byte;
    } bytes[] = {{1.2f, 255}, {-0.1f, 0},  {0.5f, 128}, // 127.5 rounds away from zero
                 {nan, 0},    {1.0f, 255}, {0.0f, 0},   {0.001f, 0}, {0.003f, 1}};
    for (const auto& c : bytes)
        EXPECT_EQ(fx::maskByte(c.m), c.byte) << c.m;

    // Rows go bottom to top, as GL expects them.
    std::vector<uint8_t> out(100, 9); // larger storage is reused, not kept
    fx::maskToBytes(std::vector<float>{1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f}, 3, 2, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{128, 0, 0, 255, 0, 0}));
}

TEST(SubjectWorker, FirstFrameAfterAStartOrASizeChangeIsNotSmoothedTheNextIs) {
    const Picture astroWide = fixture("astro_wide.rgba", 256, 144);
    const Picture greyWide = grey(256, 144, 128);
    const Picture rocket = fixture("rocket_sq.rgba", 256, 256);
    const Picture astroSquare = fixture("astro_sq.rgba", 256, 256);
    const Picture face = fixture("astro_face.rgba", 128, 128);
    const std::vector<float> astroWideNet = networkMask(astroWide);
    const std::vector<float> greyWideNet = networkMask(greyWide);
    const std::vector<float> rocketNet = networkMask(rocket);
    const std::vector<float> astroSquareNet = networkMask(astroSquare);

    fx::Subject subject;
    ASSERT_TRUE(Access::start(subject));
    uint64_t serial = 0;
    const auto analyse = [&](const Picture& p, const std::vector<uint8_t>& capture,
                             bool hasFace = false, const float region[4] = nullptr) {
        Access::handOver(subject, capture, p.width, p.height, hasFace, region);
        EXPECT_TRUE(waitIdle(subject));
        const Access::Published result = Access::read(subject);
        EXPECT_EQ(result.serial, ++serial);
        EXPECT_EQ(result.width, p.width) << "the mask has the analysed size";
        EXPECT_EQ(result.height, p.height);
        return result;
    };

    // First frame of a thread: the network's mask as it is.
    Access::Published r = analyse(astroWide, astroWide.capture());
    EXPECT_EQ(r.mask, bytesOf(astroWideNet, 256, 144));
    EXPECT_TRUE(r.info.hasPerson);
    // Same size: smoothed against the previous frame.
    r = analyse(greyWide, greyWide.capture());
    EXPECT_NE(bytesOf(greyWideNet, 256, 144), bytesOf(astroWideNet, 256, 144));
    EXPECT_EQ(r.mask, bytesOf(smoothed(astroWideNet, greyWideNet), 256, 144));

    // 256 x 144 -> 256 x 256: not smoothed. Nobody in the picture: the face region stays.
    const Access::Published before = r;
    r = analyse(rocket, rocket.capture());
    EXPECT_EQ(r.mask, bytesOf(rocketNet, 256, 256));
    EXPECT_FALSE(r.info.hasPerson);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.faceRoi[i], before.faceRoi[i]);

    // Same size again: smoothed. With a face crop the face network runs; the next face region
    // follows the face at the frame's aspect, read while publishing.
    Access::setFrameAspect(subject, 2.0f);
    const std::vector<uint8_t> withCrop = subject_test::captureWithCrop(astroSquare, face);
    const float region[4] = {0.2f, 0.3f, 0.4f, 0.5f};
    r = analyse(astroSquare, withCrop, true, region);
    EXPECT_EQ(r.mask, bytesOf(smoothed(rocketNet, astroSquareNet), 256, 256));
    ASSERT_TRUE(r.info.hasPerson);
    ASSERT_TRUE(r.info.hasFace);
    // The face network's own runtime found centre (0.4284, 0.4727), size 0.4738 x 0.4737 in the
    // crop (y down); the best single anchor lands within 0.01 of centre and size.
    const float cx = 0.4284f, cy = 0.4727f, w = 0.4738f, h = 0.4737f;
    const float expectedFace[4] = {(cx - w / 2) * 0.4f + 0.2f, (1 - (cy + h / 2)) * 0.5f + 0.3f,
                                   (cx + w / 2) * 0.4f + 0.2f, (1 - (cy - h / 2)) * 0.5f + 0.3f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r.info.face[i], expectedFace[i], 0.015f * region[2 + i % 2]) << i;
    float nextRegion[4];
    fx::nextFaceRegion(r.info, 2.0f, nextRegion);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.faceRoi[i], nextRegion[i]) << i;

    // A new thread starts afresh: the same size is not smoothed against the old thread's mask.
    subject.stopWorker();
    ASSERT_TRUE(Access::start(subject));
    r = analyse(astroSquare, astroSquare.capture());
    EXPECT_EQ(r.mask, bytesOf(astroSquareNet, 256, 256));
    EXPECT_FALSE(r.info.hasFace) << "no crop, no face";
    // 256 x 256 -> 256 x 144: not smoothed.
    r = analyse(astroWide, astroWide.capture());
    EXPECT_EQ(r.mask, bytesOf(astroWideNet, 256, 144));
}

// Holds the worker inside an analysis until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
} gGate;

void waitAtGate() {
    std::unique_lock<std::mutex> lock(gGate.mutex);
    ++gGate.entered;
    gGate.changed.notify_all();
    gGate.changed.wait(lock, [] { return gGate.open; });
}

TEST(SubjectWorker, StopWithAFramePendingFinishesTheFrameInHandAndAbandonsThePendingOne) {
    const HookGuard hook(waitAtGate);
    const Picture picture = grey(256, 144, 90);
    fx::Subject subject;
    ASSERT_TRUE(Access::start(subject));
    Access::handOver(subject, picture.capture(), 256, 144);
    {
        std::unique_lock<std::mutex> lock(gGate.mutex);
        ASSERT_TRUE(gGate.changed.wait_for(lock, kWaitLimit, [] { return gGate.entered == 1; }));
    }
    // The worker holds the first frame; a second one is pending when stop is set.
    Access::handOver(subject, picture.capture(), 256, 144);
    std::thread stopper([&subject] { subject.stopWorker(); });
    EXPECT_TRUE(waitFor(subject, [](const Access::Published& p) { return p.stop; }));
    {
        std::lock_guard<std::mutex> lock(gGate.mutex);
        gGate.open = true;
    }
    gGate.changed.notify_all();
    stopper.join();

    const Access::Published r = Access::read(subject);
    EXPECT_EQ(gGate.entered, 1) << "the pending frame was not analysed";
    EXPECT_EQ(r.serial, 1u) << "the frame in hand was published";
    EXPECT_FALSE(r.stop);
    EXPECT_FALSE(r.pending);
    EXPECT_FALSE(r.busy);
    EXPECT_FALSE(Access::hasWorkerThread(subject));
}

std::vector<std::string> gLines; // the host callback runs on this test's thread only

void FFGL_CALL receiveLine(const char* line) {
    gLines.emplace_back(line);
}

void throwFromAnalysis() {
    throw std::runtime_error("injected");
}

TEST(SubjectWorker, ThrowingFramesAreDroppedWithOneLogLineAndTheNextFrameIsTaken) {
    SetLogCallback(nullptr);
    fx::flushLog(); // this thread is the host thread from here on
    gLines.clear();
    SetLogCallback(receiveLine);

    const Picture picture = grey(256, 144, 200);
    fx::Subject subject;
    ASSERT_TRUE(Access::start(subject));
    {
        // Three frames in a row fail: an exception inside the analysis, a capture shorter than
        // its sizes, a size the networks cannot take.
        const HookGuard hook(throwFromAnalysis);
        Access::handOver(subject, picture.capture(), 256, 144);
        ASSERT_TRUE(waitIdle(subject));
    }
    Access::handOver(subject, std::vector<uint8_t>(1000, 0), 256, 144);
    ASSERT_TRUE(waitIdle(subject));
    Access::handOver(subject, picture.capture(), 128, 144);
    ASSERT_TRUE(waitIdle(subject));
    EXPECT_EQ(Access::read(subject).serial, 0u) << "nothing published for failed frames";

    fx::flushLog();
    EXPECT_EQ(gLines, std::vector<std::string>{"analysis frame skipped (exception)"});

    Access::handOver(subject, picture.capture(), 256, 144);
    ASSERT_TRUE(waitIdle(subject));
    const Access::Published r = Access::read(subject);
    EXPECT_EQ(r.serial, 1u);
    EXPECT_EQ(r.mask.size(), 256u * 144u);
    SetLogCallback(nullptr);
}

TEST(SubjectWorker, StartsAndStopsAHundredTimes) {
    fx::Subject subject;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(Access::start(subject)) << i;
        EXPECT_TRUE(Access::hasWorkerThread(subject));
        EXPECT_TRUE(Access::start(subject)) << "a running worker is kept";
        subject.stopWorker();
        EXPECT_FALSE(Access::hasWorkerThread(subject));
    }
    const Access::Published r = Access::read(subject);
    EXPECT_FALSE(r.stop);
    EXPECT_EQ(r.serial, 0u);

    // The hundred-and-first worker still analyses.
    const Picture picture = grey(256, 144, 30);
    ASSERT_TRUE(Access::start(subject));
    Access::handOver(subject, picture.capture(), 256, 144);
    ASSERT_TRUE(waitIdle(subject));
    EXPECT_EQ(Access::read(subject).serial, 1u);
}

// When each analysis took place: the hook runs as the worker takes a frame.
std::vector<std::chrono::steady_clock::time_point> gTakes;
std::mutex gTakesMutex;

void noteTakeAndWork() {
    {
        std::lock_guard<std::mutex> lock(gTakesMutex);
        gTakes.push_back(std::chrono::steady_clock::now());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40)); // an analysis at least this long
}

// Tracking people there is always another region to look at: the worker rests one and a half
// times as long as an analysis took before it takes the next frame, however soon it is handed
// over, so it leaves most of a core to the host.
TEST(SubjectWorker, TrackingPeopleTheWorkerRestsAfterEachAnalysis) {
    const HookGuard hook(noteTakeAndWork);
    gTakes.clear();
    const Picture picture = grey(256, 144, 60);
    fx::Subject subject;
    ASSERT_TRUE(Access::start(subject));
    for (uint64_t serial = 1; serial <= 3; ++serial) {
        Access::handOverTracking(subject, picture.capture(), 256, 144, fx::CaptureKind::kWholeFrame,
                                 -1, 0, {}, 1280, 720, serial);
        // Handed over again as soon as the last one is published: the worker is resting then.
        ASSERT_TRUE(waitFor(subject, [serial](const Access::Published& p) {
            return p.serial == serial && !p.busy;
        }));
    }
    Access::handOverTracking(subject, picture.capture(), 256, 144, fx::CaptureKind::kWholeFrame, -1,
                             0, {}, 1280, 720, 4);
    ASSERT_TRUE(waitFor(subject, [](const Access::Published& p) { return p.serial == 4; }));
    subject.stopWorker();
    std::lock_guard<std::mutex> lock(gTakesMutex);
    ASSERT_EQ(gTakes.size(), 4u);
    for (size_t i = 1; i < gTakes.size(); ++i) {
        // 40 ms of work at least, and one and a half times that of rest.
        EXPECT_GE(gTakes[i] - gTakes[i - 1], std::chrono::milliseconds(95)) << "take " << i;
    }
}

} // namespace
