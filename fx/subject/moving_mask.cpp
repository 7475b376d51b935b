#include "fx/subject/moving_mask.h"

namespace fx {

namespace {

// Results a second for which the worker's smoothing is made: an idle-worker effect gets about
// this many. With more, each result moves a still mask by a smaller step.
constexpr double kSmoothedResultsPerSecond = 22.0;

} // namespace

// host GL thread
bool MovingMask::initGL() {
    return pictures_.initGL() && motion_.initGL() && filter_.initGL();
}

// host GL thread
void MovingMask::releaseGL() {
    pictures_.releaseGL();
    motion_.releaseGL();
    filter_.releaseGL();
    lastResultNow_ = -1.0;
    forgetShown();
}

// host GL thread
void MovingMask::forgetShown() {
    flow_ = 0;
    shown_ = 0;
    previousShown_ = 0;
}

// host GL thread
void MovingMask::store(uint64_t serial, uint32_t analysisImage, int32_t w, int32_t h, bool keepLuma,
                       uint32_t inputTexture, const float uvMax[2], int32_t frameWidth,
                       int32_t frameHeight, const ScreenTriangle& triangle, uint32_t hostFbo) {
    if (keepLuma) {
        motion_.storeLuma(serial, analysisImage, w, h, shown_, triangle, hostFbo);
    }
    pictures_.store(serial, inputTexture, uvMax, frameWidth, frameHeight, shown_, triangle,
                    hostFbo);
}

// host GL thread
void MovingMask::drop(uint64_t serial) {
    pictures_.drop(serial);
    motion_.drop(serial);
}

// host GL thread
void MovingMask::shown(uint64_t serial) {
    previousShown_ = shown_;
    shown_ = serial;
    pictures_.shown(shown_);
    motion_.shown(previousShown_);
}

// host GL thread
uint32_t MovingMask::apply(uint32_t netMask, int32_t w, int32_t h, uint64_t frameSerial,
                           bool newResult, bool overPicture, double now, bool resumed,
                           const ScreenTriangle& triangle, uint32_t hostFbo) {
    flow_ = 0;
    if (motion_.refused() || filter_.refused()) {
        return 0;
    }
    // Live, the mask moves with the picture since its capture. Over the delayed picture it is
    // drawn where it was made, and the motion between the last two shown captures only says
    // where a new result is taken at once.
    const bool known =
        overPicture ? newResult && motion_.estimate(shown_, previousShown_, triangle, hostFbo)
                    : frameSerial != 0 && motion_.estimate(frameSerial, shown_, triangle, hostFbo);
    if (motion_.refused()) {
        return 0;
    }
    flow_ = known && !overPicture ? motion_.flowTexture() : 0;
    float resultStep = 0.0f;
    if (newResult) {
        const double since = (now - lastResultNow_) * kSmoothedResultsPerSecond;
        resultStep =
            lastResultNow_ >= 0.0 && since >= 0.0 && since < 1.0 ? static_cast<float>(since) : 1.0f;
        lastResultNow_ = now;
    }
    return filter_.apply(netMask, w, h, known ? motion_.flowTexture() : 0,
                         motion_.residualTexture(), !overPicture, resultStep, !resumed, triangle,
                         hostFbo);
}

// host GL thread
uint32_t MovingMask::picture(int32_t frameWidth, int32_t frameHeight) const {
    return pictures_.picture(shown_, frameWidth, frameHeight);
}

} // namespace fx
