// The GL-thread half of the subject analysis, step by step: initGL, the frame's process (the
// capture and hand-off are in subject_capture.cpp), intake of the worker's results, easing, the
// mask pass and releaseGL. It calls the parts an effect opted into (the capture ring, the moving
// mask, the people on the stage) where they apply. Every function here runs on the host's GL thread
// with its context current and never waits for the worker or the GPU.
#include "fx/subject/analysis_failures.h"
#include "fx/subject/module_pin.h"
#include "fx/subject/subject.h"
#include "fx/subject/subject_shaders.h"

#include "fx/shader_build.h"
#include "plugin/log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace fx {

namespace {

constexpr int32_t kMaskLongSide = 1280;    // pixels
constexpr int32_t kDownWidth = 256;        // analysis image width, pixels
constexpr int32_t kDownHeightWide = 144;   // for frames at least kWideAspect wide
constexpr int32_t kDownHeightSquare = 256; // for narrower frames
constexpr float kWideAspect = 1.3f;        // width / height
constexpr double kCaptureIntervalSeconds = 1.0 / 30.0;
constexpr double kPauseSeconds = 1.0; // a longer gap between frames starts the mask filter afresh
constexpr double kBoxRate = 14.0;     // per second: box, head and face settle within a few frames
constexpr double kLumRate = 3.0;      // per second: luma ranges drift slowly, so tones do not pump

// The mask target keeps the frame's aspect with its long side at most kMaskLongSide.
void maskSize(int32_t width, int32_t height, int32_t& w, int32_t& h) {
    if (height > width) {
        w = std::min(width,
                     static_cast<int32_t>(static_cast<int64_t>(kMaskLongSide) * width / height));
    } else {
        w = std::min(width, kMaskLongSide);
    }
    w = std::max(w, 1);
    h = std::max(1, static_cast<int32_t>(static_cast<int64_t>(height) * w / width));
}

} // namespace

bool Subject::initGL() {
    ready_ = false;
    if (!triangle_.ensure()) {
        return false;
    }
    if (!linkPass(downProgram_, kSubjectDownBody, "subject-down",
                  {"uIn", "uMax", "uRoi", "uStep"}) ||
        !linkPass(refineProgram_, kSubjectRefineBody, "subject-refine",
                  {"uMask", "uIn", "uMax", "uMaskSize", "uSoft"}) ||
        !linkPass(alphaProgram_, kSubjectAlphaBody, "subject-alpha", {"uIn", "uMax"})) {
        return false;
    }
    if (tracksPeople_ && !people_.initGL()) {
        return false;
    }
    const unsigned char one = 255;
    if (!white_.create(1, 1, GL_R8, true, false, &one) ||
        !netMask_.create(kDownWidth, kDownHeightWide, GL_R8, true, false)) {
        return false;
    }
    if (!moving_.initGL()) {
        return false;
    }
    releaseReadbacks(); // a second initGL must not leak the first one's buffers
    slotCount_ = captureInFlight_ ? kSubjectRingSlots : kSubjectSlots;
    glGenBuffers(slotCount_, packBuffers_);
    for (int slot = 0; slot < slotCount_; ++slot) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[slot]);
        glBufferData(GL_PIXEL_PACK_BUFFER, kPackBufferBytes, nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    ready_ = true;
    lastCapture_ = -1.0;
    forgetPeople();
    return true;
}

void Subject::process(uint32_t inputTexture, const float uvMax[2], int32_t width, int32_t height,
                      int32_t mode, float edgeSoft, bool wantFace, double now, double dt,
                      uint32_t hostFbo) {
    if (!ready_) {
        return;
    }
    int32_t maskWidth = 1;
    int32_t maskHeight = 1;
    maskSize(width, height, maskWidth, maskHeight);
    const bool stage = tracksPeople_ && !moving_.delayPicture();
    if (tracksPeople_ &&
        (stage != stage_ || width != frameWidth_ || height != frameHeight_ || mode != lastMode_)) {
        forgetPeople(); // the people are found again in the new frame
    }
    stage_ = stage;
    lastMode_ = mode;
    frameWidth_ = width;
    frameHeight_ = height;
    frameSerial_ = 0;
    resumed_ = lastNow_ >= 0.0 && (now - lastNow_ > kPauseSeconds || now < lastNow_);
    lastNow_ = now;

    if (mode == kSubjectWholeFrame) {
        // The effect gets the white texture: the whole frame is subject.
        maskTarget_.release();
        maskFromResult_ = false;
        current_.hasPerson = false;
        glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
        return;
    }

    if (!worker_.joinable()) {
        // The worker runs this library's code: the library must stay loaded from now on.
        pinModuleOnce();
        if (!startWorker()) {
            log("cannot start analysis thread");
        }
    }

    const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
    downWidth_ = kDownWidth;
    downHeight_ = aspect >= kWideAspect ? kDownHeightWide : kDownHeightSquare;

    if (captureInFlight_) {
        harvestRing();
    } else {
        harvestReadbacks();
    }

    bool idle = false;
    SubjectExchange::Followed followed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle = !shared_.framePending && !shared_.workerBusy;
        shared_.frameAspect = aspect;
        if (stage_) {
            followed = shared_.exchange.followed();
        }
    }

    const int slot = captureSlot();
    // At most 30 captures a second, each for an idle worker; a clock that went back allows one
    // at once. Capturing every frame knows neither limit.
    const bool tooSoon =
        lastCapture_ >= 0.0 && now - lastCapture_ < kCaptureIntervalSeconds && lastCapture_ <= now;
    const bool captureNow = captureInFlight_ || (idle && !tooSoon);
    if (slot >= 0 && mode != kSubjectInputAlpha && captureNow) {
        capture(slot, inputTexture, uvMax, wantFace && hasResult_ && current_.hasPerson, now,
                followed, hostFbo);
    }

    takeResult();
    if (stage_) {
        std::lock_guard<std::mutex> lock(mutex_);
        people_.takeMasks(shared_.exchange, moving_.shownSerial());
    }
    ease(dt);
    renderMask(inputTexture, uvMax, maskWidth, maskHeight, mode, edgeSoft, hostFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
}

void Subject::takeResult() {
    newResult_ = false;
    SubjectInfo incoming;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shared_.resultSerial == consumedSerial_ || shared_.maskBytes.empty()) {
            return;
        }
        consumedSerial_ = shared_.resultSerial;
        // Tracking people, a region's result brings new numbers but no whole-frame mask.
        const bool newMask = shared_.exchange.maskSerial() != maskTaken_;
        maskTaken_ = shared_.exchange.maskSerial();
        if (newMask && !takeMask()) {
            return;
        }
        newResult_ = newMask;
        incoming = shared_.published;
    }
    current_.hasPerson = incoming.hasPerson;
    if (hasResult_) {
        current_.hasFace = incoming.hasFace;
        current_.inputHasAlpha = incoming.inputHasAlpha;
        target_ = incoming; // the other numbers of current_ ease towards it
    } else {
        // The first result since initGL is shown as it is.
        current_ = incoming;
        target_ = incoming;
        hasResult_ = true;
    }
}

bool Subject::takeMask() {
    moving_.shown(shared_.exchange.maskCapture());
    // A mask shorter than its stated size is never read past its end, and its numbers are
    // not taken either: texture and numbers stay those of the last whole result.
    if (shared_.maskWidth <= 0 || shared_.maskHeight <= 0 ||
        shared_.maskBytes.size() <
            static_cast<size_t>(shared_.maskWidth) * static_cast<size_t>(shared_.maskHeight)) {
        return false;
    }
    if (netMask_.id == 0 || netMask_.width != shared_.maskWidth ||
        netMask_.height != shared_.maskHeight) {
        if (!netMask_.create(shared_.maskWidth, shared_.maskHeight, GL_R8, true, false)) {
            // No storage to upload into; the next result makes the texture again.
            maskUploadFailed(netMask_.createError);
            netMask_.release();
            return false;
        }
    }
    glBindTexture(GL_TEXTURE_2D, netMask_.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, shared_.maskWidth, shared_.maskHeight, GL_RED,
                    GL_UNSIGNED_BYTE, shared_.maskBytes.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void Subject::ease(double dt) {
    if (!hasResult_) {
        return;
    }
    const double step = dt > 0.0 ? dt : 0.0; // a clock that stepped back does not move anything
    const auto k = static_cast<float>(1.0 - std::exp(-kBoxRate * step));
    const auto k3 = static_cast<float>(1.0 - std::exp(-kLumRate * step));
    for (int i = 0; i < 4; ++i) {
        current_.box[i] += (target_.box[i] - current_.box[i]) * k;
        if (target_.hasFace) {
            // A face box seen for the first time (x1 still 0) jumps to the detection.
            if (current_.face[2] > 0.0f) {
                current_.face[i] += (target_.face[i] - current_.face[i]) * k;
            } else {
                current_.face[i] = target_.face[i];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        current_.head[i] += (target_.head[i] - current_.head[i]) * k;
    }
    for (int i = 0; i < 3; ++i) {
        current_.personLum[i] += (target_.personLum[i] - current_.personLum[i]) * k3;
        current_.frameLum[i] += (target_.frameLum[i] - current_.frameLum[i]) * k3;
    }
}

void Subject::renderMask(uint32_t inputTexture, const float uvMax[2], int32_t w, int32_t h,
                         int32_t mode, float edgeSoft, uint32_t hostFbo) {
    const bool inputHasAlpha =
        captureInFlight_ ? inputAlphaSeen_ : hasResult_ && current_.inputHasAlpha;
    const bool fromAlpha = mode == kSubjectInputAlpha || (mode == kSubjectAuto && inputHasAlpha);
    maskFromResult_ = false;
    if (!maskTarget_.ensure(w, h, GL_R8, true, false)) {
        return; // released: the effect gets the white texture
    }
    maskFromResult_ = !fromAlpha && hasResult_ && netMask_.id != 0;
    // The edges follow the colours of the picture the mask is drawn over.
    const uint32_t picture = delayedPicture();
    const uint32_t moved =
        maskFromResult_ && captureInFlight_
            ? moving_.apply(netMask_.id, netMask_.width, netMask_.height, frameSerial_, newResult_,
                            picture != 0, lastNow_, resumed_, triangle_, hostFbo)
            : 0;
    maskTarget_.bind(hostFbo);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    if (fromAlpha) {
        glUseProgram(alphaProgram_.id);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, inputTexture);
        alphaProgram_.setInt("uIn", 0);
        alphaProgram_.setVec2("uMax", uvMax[0], uvMax[1]);
        triangle_.draw();
    } else if (!hasResult_ || netMask_.id == 0) {
        // Nothing is subject until the first result arrives (or while its texture is missing).
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        Program& refine = stage_ ? people_.refine() : refineProgram_;
        glUseProgram(refine.id);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(kRefineMaskUnit));
        glBindTexture(GL_TEXTURE_2D, moved != 0 ? moved : netMask_.id);
        refine.setInt("uMask", kRefineMaskUnit);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(kRefineInputUnit));
        glBindTexture(GL_TEXTURE_2D, picture != 0 ? picture : inputTexture);
        refine.setInt("uIn", kRefineInputUnit);
        refine.setVec2("uMax", picture != 0 ? 1.0f : uvMax[0], picture != 0 ? 1.0f : uvMax[1]);
        refine.setVec2("uMaskSize", static_cast<float>(netMask_.width),
                       static_cast<float>(netMask_.height));
        refine.setFloat("uSoft", edgeSoft);
        if (stage_) {
            people_.bindRegions(moving_.flow(), moving_.residual());
        }
        triangle_.draw();
    }
    for (int unit = stage_ ? kRefineUnits : kRefineFirstRegionUnit; unit-- > 0;) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUseProgram(0);
}

uint32_t Subject::delayedPicture() const {
    if (!hasResult_ || !maskFromResult_) {
        return 0;
    }
    return moving_.picture(frameWidth_, frameHeight_);
}

void Subject::forgetPeople() {
    std::lock_guard<std::mutex> lock(mutex_);
    people_.forget(shared_.exchange);
}

void Subject::releaseGL() {
    // No worker may hold a frame of ours while its GL objects go.
    stopWorker();
    releaseReadbacks();
    downTarget_.release();
    faceTarget_.release();
    maskTarget_.release();
    netMask_.release();
    white_.release();
    downProgram_.release();
    refineProgram_.release();
    alphaProgram_.release();
    people_.releaseGL();
    moving_.releaseGL();
    lastMode_ = -1;
    lastNow_ = -1.0;
    triangle_.release();
    ready_ = false;
    hasResult_ = false;
    inputAlphaSeen_ = false;
}

} // namespace fx
