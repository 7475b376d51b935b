// Reaches into fx::Subject for its tests. A test plays one side of the hand-off under the subject's
// own lock (the GL thread's in the worker tests: handing frames over, reading what the worker
// published; the worker's in the GL-half tests: taking frames, publishing results) and looks at
// either side's state.
#pragma once

#include "fx/subject/subject.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace fx {

struct SubjectTestAccess {
    // The GL thread's side.
    static bool start(Subject& s) { return s.startWorker(); }

    static void handOver(Subject& s, const std::vector<uint8_t>& capture, int32_t width,
                         int32_t height, bool hasFace = false, const float region[4] = nullptr) {
        {
            std::lock_guard<std::mutex> lock(s.mutex_);
            s.shared_.frame = capture;
            s.shared_.frameWidth = width;
            s.shared_.frameHeight = height;
            s.shared_.frameHasFace = hasFace;
            for (int i = 0; i < 4; ++i)
                s.shared_.frameRoi[i] = region ? region[i] : 0.0f;
            s.shared_.framePending = true;
        }
        s.wake_.notify_one();
    }

    static void setFrameAspect(Subject& s, float aspect) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.shared_.frameAspect = aspect;
    }

    struct Published {
        uint64_t serial = 0;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> mask;
        SubjectInfo info;
        float faceRoi[4] = {};
        bool stop = false;
        bool pending = false;
        bool busy = false;
    };

    static Published read(Subject& s) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        Published p;
        p.serial = s.shared_.resultSerial;
        p.width = s.shared_.maskWidth;
        p.height = s.shared_.maskHeight;
        p.mask = s.shared_.maskBytes;
        p.info = s.shared_.published;
        for (int i = 0; i < 4; ++i)
            p.faceRoi[i] = s.shared_.faceRoi[i];
        p.stop = s.shared_.stop;
        p.pending = s.shared_.framePending;
        p.busy = s.shared_.workerBusy;
        return p;
    }

    // The worker's side, and the GL thread's own state.
    // A worker thread that has already ended: process() starts none (one "exists"), nothing takes
    // the handed-over frames, and stopWorker joins it as it would a real one.
    static void parkWorker(Subject& s) {
        s.worker_ = std::thread([] {});
    }
    static bool hasWorkerThread(const Subject& s) { return s.worker_.joinable(); }

    struct HandOff {
        bool pending = false;
        bool busy = false;
        std::vector<uint8_t> frame;
        int32_t width = 0;
        int32_t height = 0;
        bool hasFace = false;
        float roi[4] = {};
    };
    static HandOff handOff(Subject& s) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        HandOff h;
        h.pending = s.shared_.framePending;
        h.busy = s.shared_.workerBusy;
        h.frame = s.shared_.frame;
        h.width = s.shared_.frameWidth;
        h.height = s.shared_.frameHeight;
        h.hasFace = s.shared_.frameHasFace;
        std::copy(s.shared_.frameRoi, s.shared_.frameRoi + 4, h.roi);
        return h;
    }
    // What a worker does when it takes a frame (pending off, busy on) or finishes one (both off).
    static void setWorkerState(Subject& s, bool pending, bool busy) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.shared_.framePending = pending;
        s.shared_.workerBusy = busy;
    }
    // A result as the worker publishes it: mask bytes rows bottom up, numbers, a new serial, and
    // the serial of the capture it was made from.
    static void publish(Subject& s, const SubjectInfo& info, int32_t width, int32_t height,
                        std::vector<uint8_t> mask, uint64_t capture = 0) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.shared_.maskBytes = std::move(mask);
        s.shared_.maskWidth = width;
        s.shared_.maskHeight = height;
        s.shared_.published = info;
        ++s.shared_.resultSerial;
        s.shared_.exchange.publishMask(capture);
    }
    // A region's mask as the worker publishes it (rows bottom up, kStageRegionSide squared), shown
    // over rect of the frame, made from the capture of serial capture (a real one: the GL thread
    // uploads a region's bytes once per analysis).
    static void publishRegion(Subject& s, int slot, const StageRect& rect,
                              std::vector<uint8_t> mask, uint64_t capture) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.shared_.exchange.publishRegionMask(slot, rect, mask, capture);
    }
    // Tracking people: for each region slot, whether its mask is shown and the serial of the
    // capture its newest analysis was made from (0 before any).
    // And whom the worker follows there: used, the region's generation and where its next
    // capture looks.
    struct Region {
        bool shown = false;
        uint64_t capture = 0;
        StageRect rect;
        bool used = false;
        uint32_t generation = 0;
        StageRect track;
    };
    static Region region(Subject& s, int slot) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        const RegionMask& mask = s.shared_.exchange.regionMask(slot);
        const StageRegion& followed = s.shared_.exchange.followed().regions[slot];
        return {mask.shown,    mask.capture,        mask.rect,
                followed.used, followed.generation, followed.rect};
    }
    // A capture handed over as the GL thread does when it tracks people: of kind, for the
    // region slot at its generation (a region's), of rect of a hostWidth x hostHeight frame,
    // with capture serial serial.
    static void handOverTracking(Subject& s, const std::vector<uint8_t>& capture, int32_t width,
                                 int32_t height, CaptureKind kind, int slot, uint32_t generation,
                                 const StageRect& rect, int32_t hostWidth, int32_t hostHeight,
                                 uint64_t serial = 0) {
        {
            std::lock_guard<std::mutex> lock(s.mutex_);
            CaptureTag tag;
            tag.serial = serial;
            tag.kind = kind;
            tag.region = slot;
            tag.generation = generation;
            tag.rect = rect;
            tag.hostWidth = hostWidth;
            tag.hostHeight = hostHeight;
            s.shared_.exchange.handOver(tag);
        }
        handOver(s, capture, width, height);
    }
    // Serial of the last capture; the first is 1.
    static uint64_t captureSerial(const Subject& s) { return s.captureSerial_; }
    static void setFaceRoi(Subject& s, const float roi[4]) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        std::copy(roi, roi + 4, s.shared_.faceRoi);
    }
    static float frameAspect(Subject& s) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        return s.shared_.frameAspect;
    }
    // The next frame's first step, taken early: completed readbacks go to an idle worker.
    static void harvest(Subject& s) { s.harvestReadbacks(); }

    static int capturesInFlight(const Subject& s) {
        return static_cast<int>(std::count_if(s.fences_, s.fences_ + kSubjectRingSlots,
                                              [](void* fence) { return fence != nullptr; }));
    }
    // The slot's fence as a GLsync (the header does not include GL); null while the slot is free.
    static void* fence(const Subject& s, int slot) { return s.fences_[slot]; }
    static double lastCapture(const Subject& s) { return s.lastCapture_; }
    static const RenderTarget& downTarget(const Subject& s) { return s.downTarget_; }
    static const RenderTarget& maskTarget(const Subject& s) { return s.maskTarget_; }
    static const Texture& netMask(const Subject& s) { return s.netMask_; }
    static const SubjectInfo& target(const Subject& s) { return s.target_; }
    // Serial of the last result taken over; it moves on the frame that takes a result over.
    static uint64_t consumedSerial(const Subject& s) { return s.consumedSerial_; }
};

} // namespace fx

namespace subject_test {

inline constexpr auto kWaitLimit = std::chrono::seconds(300); // network runs under ThreadSanitizer

// Polls until pred(published state) holds; false on timeout.
template <typename Pred> bool waitFor(fx::Subject& s, Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!pred(fx::SubjectTestAccess::read(s))) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The worker took the handed-over frame and is done with it.
inline bool waitIdle(fx::Subject& s) {
    return waitFor(s,
                   [](const fx::SubjectTestAccess::Published& p) { return !p.pending && !p.busy; });
}

} // namespace subject_test
