// The worker half of fx::Subject: the thread that takes captured frames, analyses them without the
// lock and publishes mask and numbers for the GL thread.
#include "fx/subject/subject.h"

#include "fx/subject/subject_analysis.h"
#include "fx/subject/subject_measure.h"
#include "plugin/log.h"

#include <exception>
#include <span>

namespace fx {

namespace {

// However many frames fail, the host hears about it once per process.
std::atomic<bool> gSkipReported{false};

} // namespace

Subject::Subject() = default;

// owning thread
Subject::~Subject() {
    stopWorker();
}

// owning thread (the host's GL thread, or the destructor)
void Subject::stopWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    framePending_ = false;
    workerBusy_ = false;
}

// host GL thread
bool Subject::startWorker() {
    if (worker_.joinable())
        return true;
    try {
        worker_ = std::thread(&Subject::workerLoop, this);
    } catch (...) {
        return false;
    }
    return true;
}

// worker thread
void Subject::workerLoop() {
    // Everything below lives and dies with this thread: a new start loads the networks again and
    // does not smooth its first frame.
    SubjectAnalysis analysis;
    std::vector<uint8_t> capture; // swapped with frame_, so the hand-off never copies under lock
    std::vector<uint8_t> bytes;   // the mask being built; swapped with maskBytes_
    for (;;) {
        int32_t width = 0, height = 0;
        bool hasFace = false;
        float region[4] = {};
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || framePending_; });
            if (stop_)
                return; // a pending frame is abandoned
            capture.swap(frame_);
            framePending_ = false;
            workerBusy_ = true;
            width = frameWidth_;
            height = frameHeight_;
            hasFace = frameHasFace_;
            for (int i = 0; i < 4; ++i)
                region[i] = frameRoi_[i];
        }

        bool published = false;
        try {
            if (void (*hook)() = gAnalysisHook.load())
                hook();
            const SubjectInfo info =
                analysis.analyse(capture, width, height, hasFace, region, bytes);
            std::lock_guard<std::mutex> lock(mutex_);
            maskBytes_.swap(bytes);
            maskWidth_ = width;
            maskHeight_ = height;
            published_ = info;
            ++resultSerial_;
            if (info.hasPerson)
                nextFaceRegion(info, frameAspect_, faceRoi_);
            published = true;
        } catch (...) {
            if (!gSkipReported.exchange(true))
                fx::log("analysis frame skipped (exception)");
        }

        {
            std::lock_guard<std::mutex> lock(mutex_);
            workerBusy_ = false;
        }
        if (published)
            analysis.keepSizeForSmoothing(width, height);
    }
}

} // namespace fx
