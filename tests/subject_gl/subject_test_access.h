// Reaches into fx::Subject for the GL stage tests: the test plays the worker's side of the
// hand-off (taking frames, publishing results) under the subject's own lock, and looks at the
// GL thread's state. Host GL thread only, like the stage itself.
#pragma once

#include "fx/subject/subject.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace fx {

struct SubjectTestAccess {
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
        h.pending = s.framePending_;
        h.busy = s.workerBusy_;
        h.frame = s.frame_;
        h.width = s.frameWidth_;
        h.height = s.frameHeight_;
        h.hasFace = s.frameHasFace_;
        std::copy(s.frameRoi_, s.frameRoi_ + 4, h.roi);
        return h;
    }
    // What a worker does when it takes a frame (pending off, busy on) or finishes one (both off).
    static void setWorkerState(Subject& s, bool pending, bool busy) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.framePending_ = pending;
        s.workerBusy_ = busy;
    }
    // A result as the worker publishes it: mask bytes rows bottom up, numbers, a new serial.
    static void publish(Subject& s, const SubjectInfo& info, int32_t width, int32_t height,
                        std::vector<uint8_t> mask) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.maskBytes_ = std::move(mask);
        s.maskWidth_ = width;
        s.maskHeight_ = height;
        s.published_ = info;
        ++s.resultSerial_;
    }
    static void setFaceRoi(Subject& s, const float roi[4]) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        std::copy(roi, roi + 4, s.faceRoi_);
    }
    static float frameAspect(Subject& s) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        return s.frameAspect_;
    }
    // The next frame's first step, taken early: completed readbacks go to an idle worker.
    static void harvest(Subject& s) { s.harvestReadbacks(); }

    static int capturesInFlight(const Subject& s) {
        return static_cast<int>(std::count_if(s.fences_, s.fences_ + kSubjectSlots,
                                              [](void* fence) { return fence != nullptr; }));
    }
    static double lastCapture(const Subject& s) { return s.lastCapture_; }
    static const RenderTarget& downTarget(const Subject& s) { return s.downTarget_; }
    static const RenderTarget& maskTarget(const Subject& s) { return s.maskTarget_; }
    static const Texture& netMask(const Subject& s) { return s.netMask_; }
    static const SubjectInfo& target(const Subject& s) { return s.target_; }
    // Serial of the last result taken over; it moves on the frame that takes a result over.
    static uint64_t consumedSerial(const Subject& s) { return s.consumedSerial_; }
};

} // namespace fx
