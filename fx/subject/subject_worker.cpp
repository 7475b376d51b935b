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
        shared_.stop = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    shared_.stop = false;
    shared_.framePending = false;
    shared_.workerBusy = false;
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
    // Swapped with shared_.frame and shared_.maskBytes, so no bytes are copied under the lock.
    std::vector<uint8_t> capture; // the frame being analysed
    std::vector<uint8_t> bytes;   // the mask being built
    for (;;) {
        int32_t width = 0, height = 0;
        bool hasFace = false;
        float region[4] = {};
        uint64_t serial = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return shared_.stop || shared_.framePending; });
            if (shared_.stop)
                return; // a pending frame is abandoned
            capture.swap(shared_.frame);
            shared_.framePending = false;
            shared_.workerBusy = true;
            width = shared_.frameWidth;
            height = shared_.frameHeight;
            hasFace = shared_.frameHasFace;
            serial = shared_.frameSerial;
            analysis.setSmoothing(shared_.frameSmooth);
            for (int i = 0; i < 4; ++i)
                region[i] = shared_.frameRoi[i];
        }

        bool published = false;
        try {
            if (void (*hook)() = gAnalysisHook.load())
                hook();
            const SubjectInfo info =
                analysis.analyse(capture, width, height, hasFace, region, bytes);
            std::lock_guard<std::mutex> lock(mutex_);
            shared_.maskBytes.swap(bytes);
            shared_.maskWidth = width;
            shared_.maskHeight = height;
            shared_.published = info;
            ++shared_.resultSerial;
            shared_.resultCapture = serial;
            if (info.hasPerson)
                nextFaceRegion(info, shared_.frameAspect, shared_.faceRoi);
            published = true;
        } catch (...) {
            if (!gSkipReported.exchange(true))
                fx::log("analysis frame skipped (exception)");
        }

        {
            std::lock_guard<std::mutex> lock(mutex_);
            shared_.workerBusy = false;
        }
        if (published)
            analysis.keepSizeForSmoothing(width, height);
    }
}

} // namespace fx
