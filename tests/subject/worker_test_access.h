// The GL thread's side of the hand-off for the worker tests: frames handed over and results read
// under the subject's own lock, as the GL stage does it.
#pragma once

#include "fx/subject/subject.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace fx {

// The GL thread's side of the hand-off, and a look at what the worker published.
struct SubjectTestAccess {
    static bool start(Subject& s) { return s.startWorker(); }

    static void handOver(Subject& s, const std::vector<uint8_t>& capture, int32_t width,
                         int32_t height, bool hasFace = false, const float region[4] = nullptr) {
        {
            std::lock_guard<std::mutex> lock(s.mutex_);
            s.frame_ = capture;
            s.frameWidth_ = width;
            s.frameHeight_ = height;
            s.frameHasFace_ = hasFace;
            for (int i = 0; i < 4; ++i)
                s.frameRoi_[i] = region ? region[i] : 0.0f;
            s.framePending_ = true;
        }
        s.wake_.notify_one();
    }

    static void setFrameAspect(Subject& s, float aspect) {
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.frameAspect_ = aspect;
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
        p.serial = s.resultSerial_;
        p.width = s.maskWidth_;
        p.height = s.maskHeight_;
        p.mask = s.maskBytes_;
        p.info = s.published_;
        for (int i = 0; i < 4; ++i)
            p.faceRoi[i] = s.faceRoi_[i];
        p.stop = s.stop_;
        p.pending = s.framePending_;
        p.busy = s.workerBusy_;
        return p;
    }

    static bool running(const Subject& s) { return s.worker_.joinable(); }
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
