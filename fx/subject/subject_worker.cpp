// The worker half of fx::Subject: the thread that takes captured frames, analyses them without the
// lock and publishes mask and numbers for the GL thread.
#include "fx/subject/subject.h"

#include "fx/subject/region_places.h"
#include "fx/subject/stage_analysis.h"
#include "fx/subject/subject_analysis.h"
#include "fx/subject/subject_measure.h"
#include "plugin/log.h"

#include <chrono>
#include <exception>
#include <span>

namespace fx {

namespace {

// However many frames fail, the host hears about it once per process.
std::atomic<bool> gSkipReported{false};

constexpr double kRestPerWork = 1.5; // work 1, rest 1.5: 40 % of a core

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

namespace {

// Worker thread, without the lock: the region masks as bytes, ready to be swapped in.
void regionBytesOf(const StageAnalysis& stage, RegionBytes& bytes) {
    for (int slot = 0; slot < kStageMaxRegions; ++slot) {
        const std::span<const float> mask = stage.regionMask(slot);
        if (!mask.empty())
            maskToBytes(mask, kStageRegionSide, kStageRegionSide, bytes[slot]);
    }
}

bool sameRect(const StageRect& a, const StageRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

} // namespace

// worker thread
void Subject::workerLoop() {
    // Everything below lives and dies with this thread: a new start loads the networks again and
    // does not smooth its first frame.
    SubjectAnalysis analysis;
    analysis.setFastNetworks(fastNetworks_);
    StageAnalysis stage;      // the people followed, when the effect tracks people
    RegionPlaces places;      // where their masks stand in the last whole-frame capture
    uint64_t wholeSerial = 0; // that capture
    RegionBytes regionBytes;
    // Swapped with shared_.frame and shared_.maskBytes, so no bytes are copied under the lock.
    std::vector<uint8_t> capture; // the frame being analysed
    std::vector<uint8_t> bytes;   // the mask being built
    for (;;) {
        int32_t width = 0, height = 0;
        bool hasFace = false;
        float region[4] = {};
        CaptureTag tag;
        SubjectInfo last;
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
            for (int i = 0; i < 4; ++i)
                region[i] = shared_.frameRoi[i];
            bool forget = false;
            tag = shared_.exchange.take(forget);
            analysis.setSmoothing(tag.smooth);
            last = shared_.published;
            if (forget) {
                stage.clear();
                places.clear();
            }
        }
        const bool tracking = tag.tracksPeople();

        bool published = false;
        const auto started = std::chrono::steady_clock::now();
        try {
            if (void (*hook)() = gAnalysisHook.load())
                hook();
            if (tag.kind != CaptureKind::kWholeFrame) {
                // A region or a tile: the square network, zoomed on it.
                const std::span<const float> mask =
                    analysis.segmentSquare(capture, kStageRegionSide);
                const bool measured = stage.square(tag.kind, tag.region, tag.generation, tag.rect,
                                                   mask, tag.hostWidth, tag.hostHeight, last);
                // The region's person as this capture shows them, to be found again in the
                // whole frame's captures; a mask kept from another place keeps its own.
                if (tag.kind == CaptureKind::kRegion && tag.region >= 0 &&
                    tag.region < kStageMaxRegions &&
                    sameRect(stage.regionMaskRect(tag.region), tag.rect))
                    places.region(tag.region, capture, stage.regionMask(tag.region),
                                  kStageRegionSide, tag.rect);
                regionBytesOf(stage, regionBytes);
                std::lock_guard<std::mutex> lock(mutex_);
                shared_.exchange.publishPeople(stage, places, regionBytes, tag, wholeSerial);
                if (measured) {
                    shared_.published = last;
                    ++shared_.resultSerial;
                    if (last.hasPerson)
                        nextFaceRegion(last, shared_.frameAspect, shared_.faceRoi);
                }
            } else {
                SubjectInfo info = analysis.analyse(capture, width, height, hasFace, region, bytes);
                if (tracking) {
                    stage.wholeFrame(analysis.lastMask(), analysis.lastInput(), width, height,
                                     analysis.lastTransparent(), tag.hostWidth, tag.hostHeight,
                                     info);
                    places.wholeFrame(capture, width, height);
                    wholeSerial = tag.serial;
                    regionBytesOf(stage, regionBytes);
                }
                std::lock_guard<std::mutex> lock(mutex_);
                shared_.maskBytes.swap(bytes);
                shared_.maskWidth = width;
                shared_.maskHeight = height;
                shared_.published = info;
                ++shared_.resultSerial;
                shared_.exchange.publishMask(tag.serial);
                if (tracking)
                    shared_.exchange.publishPeople(stage, places, regionBytes, tag, wholeSerial);
                if (info.hasPerson)
                    nextFaceRegion(info, shared_.frameAspect, shared_.faceRoi);
            }
            published = true;
        } catch (...) {
            if (!gSkipReported.exchange(true))
                fx::log("analysis frame skipped (exception)");
        }

        if (published)
            analysis.keepSizeForSmoothing(width, height);
        std::unique_lock<std::mutex> lock(mutex_);
        shared_.workerBusy = false;
        if (tracking) {
            // Tracking people, there is always another region to look at: the worker rests
            // kRestPerWork times as long as it worked, so it takes at most 40 % of a core and
            // leaves the rest to the host and the other instances. A new capture waits meanwhile.
            const auto rest = (std::chrono::steady_clock::now() - started) * kRestPerWork;
            wake_.wait_for(lock, rest, [this] { return shared_.stop; });
        }
    }
}

} // namespace fx
