// Once its buffers have grown to the largest frame, the worker analyses frames without touching
// the heap: the capture and the mask change hands by swapping storage, every other buffer is
// refilled in place. The analysis hook runs on the worker thread right after it takes a frame, so
// the counter, which counts on one thread, is started there and read at the next frame: each
// window is one whole turn of the loop (analysis, publication, wait, taking the next frame).
#include "fx/subject/subject.h"
#include "tests/subject/subject_pictures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Access = fx::SubjectTestAccess;

constexpr int kFrames = 6;
// Allocations of ours counted on the worker from taking frame i + 1 to taking frame i + 2.
// Written by the worker between hand-offs, read by the test after the worker went idle (the
// subject's lock orders the two).
constexpr int kMaxFrames = 16;
int64_t gWindows[kMaxFrames - 1] = {};
int gTaken = 0;
int gFrames = kFrames;

void countPerFrame() {
    if (gTaken > 0)
        gWindows[gTaken - 1] = alloc_count::stop().counts.ours();
    ++gTaken;
    if (gTaken < gFrames)
        alloc_count::start();
}

TEST(SubjectWorkerAllocation, SteadyFramesAllocateNothingOnTheWorker) {
    fx::gAnalysisHook.store(countPerFrame);
    const subject_test::Picture face = subject_test::fixture("astro_face.rgba", 128, 128);
    const std::vector<uint8_t> square =
        subject_test::captureWithCrop(subject_test::fixture("astro_sq.rgba", 256, 256), face);
    const std::vector<uint8_t> wide =
        subject_test::captureWithCrop(subject_test::fixture("astro_wide.rgba", 256, 144), face);
    // Each network is loaded on its first frame; from the third frame on every buffer has grown
    // to what the larger size needs.
    const struct {
        const std::vector<uint8_t>* bytes;
        int32_t height;
    } frames[kFrames] = {{&square, 256}, {&wide, 144},   {&square, 256},
                         {&wide, 144},   {&square, 256}, {&wide, 144}};
    fx::Subject subject;
    ASSERT_TRUE(Access::start(subject));
    const float region[4] = {0.3f, 0.4f, 0.3f, 0.5f};
    for (const auto& frame : frames) {
        Access::handOver(subject, *frame.bytes, 256, frame.height, true, region);
        ASSERT_TRUE(subject_test::waitIdle(subject));
    }
    EXPECT_TRUE(Access::read(subject).info.hasPerson) << "the face network ran";
    subject.stopWorker();
    fx::gAnalysisHook.store(nullptr);

    EXPECT_GT(gWindows[0], 0) << "the first frame loads the networks: the counter sees the worker";
    for (int i = 2; i < kFrames - 1; ++i)
        EXPECT_EQ(gWindows[i], 0) << "frame " << i + 1;
}

// Tracking people: whole frames that show the astronaut half as tall as the frame (so a region
// follows her at once), tiles of the rocket (nobody) and her region's own analyses, in turns, as
// the GL thread hands them over.
TEST(SubjectWorkerAllocation, TrackingPeopleAllocatesNothingOnTheWorkerOnceWarm) {
    gTaken = 0;
    gFrames = kMaxFrames;
    fx::gAnalysisHook.store(countPerFrame);
    const std::vector<uint8_t> rocket = subject_test::fixture("rocket_sq.rgba", 256, 256).capture();
    const subject_test::Picture photo = subject_test::fixture("astro_sq.rgba", 256, 256);
    subject_test::Picture zoomed = subject_test::grey(256, 256, 128);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            for (int c = 0; c < 4; ++c) {
                zoomed.topDown[size_t(((128 + y) * 256 + 64 + x) * 4 + c)] =
                    photo.topDown[size_t((2 * y * 256 + 2 * x) * 4 + c)];
            }
        }
    }
    const std::vector<uint8_t> halfTall = zoomed.capture();
    fx::Subject subject;
    ASSERT_TRUE(Access::start(subject));
    const fx::StageRect tile = fx::stageTile(0, 1280, 720);
    bool regionSeen = false;
    for (int i = 0; i < kMaxFrames; ++i) {
        const Access::Region followed = Access::region(subject, 0);
        if (i % 3 == 0) {
            Access::handOverTracking(subject, halfTall, 256, 256, fx::CaptureKind::kWholeFrame, -1,
                                     0, {}, 1280, 720, uint64_t(i + 1));
        } else if (i % 3 == 1 || !followed.used) {
            Access::handOverTracking(subject, rocket, 256, 256, fx::CaptureKind::kTile, -1, 0, tile,
                                     1280, 720, uint64_t(i + 1));
        } else {
            Access::handOverTracking(subject, halfTall, 256, 256, fx::CaptureKind::kRegion, 0,
                                     followed.generation, followed.track, 1280, 720,
                                     uint64_t(i + 1));
        }
        ASSERT_TRUE(subject_test::waitIdle(subject));
        // Her region's own analysis published its mask (it is not shown: these region
        // pictures are not zooms of the whole frame's, so her place there is not found).
        regionSeen = regionSeen || Access::region(subject, 0).capture != 0;
    }
    subject.stopWorker();
    fx::gAnalysisHook.store(nullptr);
    gFrames = kFrames;

    EXPECT_TRUE(regionSeen) << "her region's own mask was published";
    EXPECT_GT(gWindows[0], 0) << "the first frame loads the network: the counter sees the worker";
    for (int i = 8; i < kMaxFrames - 1; ++i)
        EXPECT_EQ(gWindows[i], 0) << "frame " << i + 1;
}

} // namespace
