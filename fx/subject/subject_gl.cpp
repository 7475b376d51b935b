// The GL-thread half of the subject analysis: capture and asynchronous readback of the analysis
// image, hand-off to an idle worker, intake of its results, easing, and the mask pass. Every
// function here runs on the host's GL thread with its context current and never waits for the
// worker or the GPU.
#include "fx/subject/mask_filter.h"
#include "fx/subject/module_pin.h"
#include "fx/subject/motion_field.h"
#include "fx/subject/subject.h"
#include "fx/subject/subject_shaders.h"

#include "fx/gl/gl_state.h"
#include "fx/shader_build.h"
#include "plugin/log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace fx {

namespace {

constexpr int32_t kMaskLongSide = 1280;    // pixels
constexpr int32_t kDownWidth = 256;        // analysis image width, pixels
constexpr int32_t kDownHeightWide = 144;   // for frames at least kWideAspect wide
constexpr int32_t kDownHeightSquare = 256; // for narrower frames
constexpr float kWideAspect = 1.3f;        // width / height
constexpr double kCaptureIntervalSeconds = 1.0 / 30.0;
constexpr double kPauseSeconds = 1.0; // a longer gap between frames starts the mask filter afresh
// Results a second for which the worker's smoothing is made: an idle-worker effect gets about
// this many. With more, each result moves a still mask by a smaller step.
constexpr double kSmoothedResultsPerSecond = 22.0;
constexpr int32_t kFaceCropBytes = kFaceCropSize * kFaceCropSize * 4;
constexpr double kBoxRate = 14.0; // per second: box, head and face settle within a few frames
constexpr double kLumRate = 3.0;  // per second: luma ranges drift slowly, so tones do not pump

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

// A GL failure of this stage is reported once per process and kind; the step that failed is
// skipped, and the error is read here so that the host's next glGetError does not take it for
// one of its own.
std::atomic<bool> gReadbackFailureReported{false};
std::atomic<bool> gUploadFailureReported{false};

void readbackFailed(GLenum error) {
    drainGLErrors();
    if (!gReadbackFailureReported.exchange(true)) {
        log("analysis readback failed (GL 0x%04x)", static_cast<unsigned>(error));
    }
}

void maskUploadFailed(GLenum error) {
    drainGLErrors();
    if (!gUploadFailureReported.exchange(true)) {
        log("analysis mask upload failed (GL 0x%04x)", static_cast<unsigned>(error));
    }
}

// Unmaps the bound pixel-pack buffer however the copy out of it ends.
struct MappedPackBuffer {
    const void* bytes = nullptr;
    explicit MappedPackBuffer(GLsizeiptr length)
        : bytes(glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, length, GL_MAP_READ_BIT)) {}
    ~MappedPackBuffer() {
        if (bytes != nullptr) {
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
    }
    MappedPackBuffer(const MappedPackBuffer&) = delete;
    MappedPackBuffer& operator=(const MappedPackBuffer&) = delete;
};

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
    if (tracksPeople_ &&
        !linkPass(stageRefineProgram_, kSubjectStageRefineBody, "subject-stage-refine",
                  {"uMask", "uIn", "uMax", "uMaskSize", "uSoft", "uRegionCount", "uRegion0",
                   "uRegion1", "uRegion2", "uRegionMask0", "uRegionMask1", "uRegionMask2"})) {
        return false;
    }
    const unsigned char one = 255;
    if (!white_.create(1, 1, GL_R8, true, false, &one) ||
        !netMask_.create(kDownWidth, kDownHeightWide, GL_R8, true, false)) {
        return false;
    }
    if (!pictures_.initGL() || !motion_.initGL() || !filter_.initGL()) {
        return false;
    }
    if (tracksPeople_) {
        // Made once here, not on the first region's turn: what an instance holds does not
        // change with whom it happens to be following. A refusal is not the instance's end:
        // without the target every capture is of the whole frame (its line is logged once), and
        // a missing mask texture is asked for again when a region's mask comes.
        regionTarget_.ensure(kStageRegionSide, kStageRegionSide, GL_RGBA8, true, false);
        for (Texture& texture : regionMasks_) {
            if (texture.id == 0 &&
                !texture.create(kStageRegionSide, kStageRegionSide, GL_R8, true, false)) {
                texture.release();
            }
        }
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
    // "Delay Picture" shows each mask over the picture it was made from: only whole-frame
    // captures give that, so people are tracked only live.
    const bool stage = tracksPeople_ && !pictures_.on();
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
        if (deferredSlot_ >= 0) {
            startReadback(deferredSlot_);
            deferredSlot_ = -1;
        }
        harvestNewest();
    } else {
        harvestReadbacks();
    }

    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle = !shared_.framePending && !shared_.workerBusy;
        shared_.frameAspect = aspect;
        if (stage_) {
            std::copy(std::begin(shared_.trackRect), std::end(shared_.trackRect), trackRect_);
            std::copy(std::begin(shared_.trackGeneration), std::end(shared_.trackGeneration),
                      trackGeneration_);
            std::copy(std::begin(shared_.trackUsed), std::end(shared_.trackUsed), trackUsed_);
            std::copy(std::begin(shared_.trackConfirmed), std::end(shared_.trackConfirmed),
                      trackConfirmed_);
            scanTiles_ = shared_.scanTiles;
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
                hostFbo);
    }

    takeResult();
    if (stage_) {
        takeRegions();
    }
    ease(dt);
    renderMask(inputTexture, uvMax, maskWidth, maskHeight, mode, edgeSoft, hostFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
}

bool Subject::readbackDone(int slot) {
    if (fences_[slot] == nullptr) {
        return false;
    }
    // Zero timeout, no flush: a readback that is not done yet is looked at next frame.
    const GLenum state = glClientWaitSync(static_cast<GLsync>(fences_[slot]), 0, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) {
        return false;
    }
    glDeleteSync(static_cast<GLsync>(fences_[slot]));
    fences_[slot] = nullptr;
    return true;
}

void Subject::harvestReadbacks() {
    for (int slot = 0; slot < slotCount_; ++slot) {
        if (!readbackDone(slot)) {
            continue;
        }
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only one frame is ever in the worker's hands: a busy worker's is dropped.
            idle = !shared_.framePending && !shared_.workerBusy;
        }
        if (idle && handOver(slot)) {
            wake_.notify_one();
        } else {
            dropCapture(slotSerial_[slot]);
        }
    }
}

void Subject::harvestNewest() {
    int newest = -1;
    for (int slot = 0; slot < slotCount_; ++slot) {
        if (!readbackDone(slot)) {
            continue;
        }
        // Of the finished readbacks only the newest is read; the others are freed unread.
        if (newest < 0 || slotSerial_[slot] > slotSerial_[newest]) {
            if (newest >= 0) {
                dropCapture(slotSerial_[newest]);
            }
            newest = slot;
        } else {
            dropCapture(slotSerial_[slot]);
        }
    }
    if (newest < 0) {
        return;
    }
    // A readback that finished late may be older than the one the worker already has.
    if (slotSerial_[newest] > handedSerial_ && handOver(newest)) {
        wake_.notify_one();
    } else {
        dropCapture(slotSerial_[newest]);
    }
}

bool Subject::handOver(int slot) {
    if (stage_) {
        // Each capture has its turn: one waiting for the worker is not replaced by another
        // kind's, so no region starves; this one is dropped.
        std::lock_guard<std::mutex> lock(mutex_);
        if (shared_.framePending) {
            return false;
        }
    }
    const size_t pixels =
        static_cast<size_t>(slotWidth_[slot]) * static_cast<size_t>(slotHeight_[slot]);
    const size_t length =
        pixels * 4 + (slotHasFace_[slot] ? static_cast<size_t>(kFaceCropBytes) : 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[slot]);
    bool handedOver = false;
    uint64_t replaced = 0;
    {
        const MappedPackBuffer mapped(static_cast<GLsizeiptr>(length));
        if (mapped.bytes != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(mapped.bytes);
            if (captureInFlight_ && slotKind_[slot] == CaptureKind::kWholeFrame) {
                // "Auto" needs no network to see that the input has transparency.
                size_t transparent = 0;
                for (size_t i = 0; i < pixels; ++i) {
                    transparent += bytes[4 * i + 3] < 128 ? 1 : 0;
                }
                inputAlphaSeen_ = transparent > pixels / 200;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            replaced = shared_.framePending ? shared_.frameSerial : 0;
            // The worker's previous storage: no allocation after warm-up.
            shared_.frame.resize(length);
            std::memcpy(shared_.frame.data(), bytes, length);
            shared_.frameWidth = slotWidth_[slot];
            shared_.frameHeight = slotHeight_[slot];
            shared_.frameHasFace = slotHasFace_[slot];
            std::copy(slotRoi_[slot], slotRoi_[slot] + 4, shared_.frameRoi);
            shared_.frameSerial = slotSerial_[slot];
            shared_.frameSmooth = !captureInFlight_;
            shared_.frameKind = slotKind_[slot];
            shared_.frameRegion = slotRegion_[slot];
            shared_.frameGeneration = slotGeneration_[slot];
            shared_.frameRect = slotRect_[slot];
            shared_.frameHostWidth = stage_ ? frameWidth_ : 0;
            shared_.frameHostHeight = stage_ ? frameHeight_ : 0;
            shared_.framePending = true;
            handedOver = true;
        } else {
            readbackFailed(glGetError()); // this readback is lost; its slot is free again
        }
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (replaced != 0) {
        dropCapture(replaced);
    }
    if (handedOver) {
        handedSerial_ = slotSerial_[slot];
        if (stage_) {
            schedule_.handed(slotTurn_[slot]);
            // The motion is measured only against whole-frame captures: a region's or a tile's
            // luma is never compared, and keeping it would only grow the pool.
            if (slotKind_[slot] != CaptureKind::kWholeFrame) {
                dropCapture(slotSerial_[slot]);
            }
        }
    }
    return handedOver;
}

void Subject::dropCapture(uint64_t serial) {
    pictures_.drop(serial);
    motion_.drop(serial);
}

int Subject::captureSlot() {
    int oldest = -1;
    for (int slot = 0; slot < slotCount_; ++slot) {
        if (fences_[slot] == nullptr) {
            return slot;
        }
        if (oldest < 0 || slotSerial_[slot] < slotSerial_[oldest]) {
            oldest = slot;
        }
    }
    if (!captureInFlight_ || oldest < 0) {
        return -1;
    }
    // Every readback is still out: the oldest is abandoned rather than waited for. The GPU
    // orders the new readback into its buffer after the old one.
    glDeleteSync(static_cast<GLsync>(fences_[oldest]));
    fences_[oldest] = nullptr;
    dropCapture(slotSerial_[oldest]);
    return oldest;
}

void Subject::capture(int slot, uint32_t inputTexture, const float uvMax[2], bool faceWanted,
                      double now, uint32_t hostFbo) {
    if (faceWanted && !faceTarget_.ensure(kFaceCropSize, kFaceCropSize, GL_RGBA8, true, false)) {
        return;
    }
    if (!downTarget_.ensure(downWidth_, downHeight_, GL_RGBA8, true, false)) {
        return;
    }
    lastCapture_ = now;
    glDisable(GL_BLEND);
    glUseProgram(downProgram_.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    downProgram_.setInt("uIn", 0);
    downProgram_.setVec2("uMax", uvMax[0], uvMax[1]);

    const float wholeFrame[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    downTarget_.bind(hostFbo);
    glViewport(0, 0, downWidth_, downHeight_);
    downProgram_.setVec4("uRoi", wholeFrame);
    downProgram_.setVec2("uStep", 1.0f / static_cast<float>(downWidth_),
                         1.0f / static_cast<float>(downHeight_));
    triangle_.draw();

    float roi[4] = {};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::copy(shared_.faceRoi, shared_.faceRoi + 4, roi);
    }
    if (faceWanted) {
        faceTarget_.bind(hostFbo);
        glViewport(0, 0, kFaceCropSize, kFaceCropSize);
        downProgram_.setVec4("uRoi", roi);
        downProgram_.setVec2("uStep", roi[2] / static_cast<float>(kFaceCropSize),
                             roi[3] / static_cast<float>(kFaceCropSize));
        triangle_.draw();
    }

    slotWidth_[slot] = downWidth_;
    slotHeight_[slot] = downHeight_;
    slotHasFace_[slot] = faceWanted;
    slotKind_[slot] = CaptureKind::kWholeFrame;
    if (stage_ && captureRegion(slot, hostFbo)) {
        slotWidth_[slot] = kStageRegionSide;
        slotHeight_[slot] = kStageRegionSide;
        slotHasFace_[slot] = false;
    }
    std::copy(roi, roi + 4, slotRoi_[slot]);
    slotSerial_[slot] = ++captureSerial_;
    if (captureInFlight_) {
        // Read back at the start of the next frame, when the GPU has drawn the image: a renderer
        // that reads back synchronously then does not draw it inside this call.
        deferredSlot_ = slot;
        frameSerial_ = captureSerial_;
        motion_.storeLuma(captureSerial_, downTarget_.color.id, downWidth_, downHeight_,
                          shownSerial_, triangle_, hostFbo);
    } else {
        startReadback(slot);
    }
    pictures_.store(captureSerial_, inputTexture, uvMax, frameWidth_, frameHeight_, shownSerial_,
                    triangle_, hostFbo);
}

void Subject::startReadback(int slot) {
    const int32_t w = slotWidth_[slot];
    const int32_t h = slotHeight_[slot];
    const RenderTarget& image =
        slotKind_[slot] == CaptureKind::kWholeFrame ? downTarget_ : regionTarget_;
    if (image.color.width != w || image.color.height != h ||
        (slotHasFace_[slot] && faceTarget_.fbo == 0)) {
        dropCapture(slotSerial_[slot]); // the image went with a resize before it was read
        return;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, image.fbo);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (slotHasFace_[slot]) {
        // The crop follows the analysis image in the same buffer.
        const uintptr_t offset = static_cast<uintptr_t>(w) * static_cast<uintptr_t>(h) * 4;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, faceTarget_.fbo);
        glReadPixels(0, 0, kFaceCropSize, kFaceCropSize, GL_RGBA, GL_UNSIGNED_BYTE,
                     reinterpret_cast<void*>(offset));
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    fences_[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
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
        const bool newMask = shared_.maskSerial != maskTaken_;
        maskTaken_ = shared_.maskSerial;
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
    previousShown_ = shownSerial_;
    shownSerial_ = shared_.resultCapture;
    pictures_.shown(shownSerial_);
    motion_.shown(previousShown_);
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
    const uint32_t delayed = delayedPicture();
    const uint32_t moved = maskFromResult_ ? motionMask(delayed != 0, hostFbo) : 0;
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
        Program& refine = stage_ ? stageRefineProgram_ : refineProgram_;
        glUseProgram(refine.id);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, moved != 0 ? moved : netMask_.id);
        refine.setInt("uMask", 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, delayed != 0 ? delayed : inputTexture);
        refine.setInt("uIn", 1);
        refine.setVec2("uMax", delayed != 0 ? 1.0f : uvMax[0], delayed != 0 ? 1.0f : uvMax[1]);
        refine.setVec2("uMaskSize", static_cast<float>(netMask_.width),
                       static_cast<float>(netMask_.height));
        refine.setFloat("uSoft", edgeSoft);
        if (stage_) {
            bindRegionMasks();
        }
        triangle_.draw();
    }
    for (int unit = stage_ ? 2 + kStageMaxRegions : 2; unit-- > 0;) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUseProgram(0);
}

void Subject::bindRegionMasks() {
    static constexpr const char* kRects[kStageMaxRegions] = {"uRegion0", "uRegion1", "uRegion2"};
    static constexpr const char* kMasks[kStageMaxRegions] = {"uRegionMask0", "uRegionMask1",
                                                             "uRegionMask2"};
    // The shown regions first, on units 2, 3, 4; the program reads only uRegionCount of them.
    int count = 0;
    for (int r = 0; r < kStageMaxRegions; ++r) {
        if (!regionShown_[r] || regionMasks_[r].id == 0) {
            continue;
        }
        const float rect[4] = {regionRect_[r].x, regionRect_[r].y, regionRect_[r].w,
                               regionRect_[r].h};
        stageRefineProgram_.setVec4(kRects[count], rect);
        glActiveTexture(GL_TEXTURE2 + static_cast<GLenum>(count));
        glBindTexture(GL_TEXTURE_2D, regionMasks_[r].id);
        stageRefineProgram_.setInt(kMasks[count], 2 + count);
        ++count;
    }
    // Every sampler names a unit of its own, also the unused ones.
    for (int unused = count; unused < kStageMaxRegions; ++unused) {
        stageRefineProgram_.setInt(kMasks[unused], 2 + unused);
    }
    stageRefineProgram_.setInt("uRegionCount", count);
}

uint32_t Subject::motionMask(bool delayed, uint32_t hostFbo) {
    if (!captureInFlight_ || motion_.refused() || filter_.refused()) {
        return 0;
    }
    // Live, the mask moves with the picture since its capture. Over the delayed picture it is
    // drawn where it was made, and the motion between the last two shown captures only says
    // where a new result is taken at once.
    const bool known =
        delayed
            ? newResult_ && motion_.estimate(shownSerial_, previousShown_, triangle_, hostFbo)
            : frameSerial_ != 0 && motion_.estimate(frameSerial_, shownSerial_, triangle_, hostFbo);
    if (motion_.refused()) {
        return 0;
    }
    float resultStep = 0.0f;
    if (newResult_) {
        const double since = (lastNow_ - lastResultNow_) * kSmoothedResultsPerSecond;
        resultStep =
            lastResultNow_ >= 0.0 && since >= 0.0 && since < 1.0 ? static_cast<float>(since) : 1.0f;
        lastResultNow_ = lastNow_;
    }
    return filter_.apply(netMask_.id, netMask_.width, netMask_.height,
                         known ? motion_.flowTexture() : 0, motion_.residualTexture(), !delayed,
                         resultStep, !resumed_, triangle_, hostFbo);
}

uint32_t Subject::delayedPicture() const {
    if (!hasResult_ || !maskFromResult_) {
        return 0;
    }
    return pictures_.picture(shownSerial_, frameWidth_, frameHeight_);
}

bool Subject::captureRegion(int slot, uint32_t hostFbo) {
    const int tiles = stageTileCount(frameWidth_, frameHeight_);
    int regions = 0;
    int used[kStageMaxRegions] = {};
    int unconfirmed = -1;
    for (int r = 0; r < kStageMaxRegions; ++r) {
        if (trackUsed_[r]) {
            unconfirmed = unconfirmed < 0 && !trackConfirmed_[r] ? regions : unconfirmed;
            used[regions++] = r;
        }
    }
    const StageSchedule::Turn turn = schedule_.turn(regions, scanTiles_, tiles, unconfirmed);
    slotTurn_[slot] = turn;
    slotRegion_[slot] = -1;
    slotGeneration_[slot] = 0;
    if (turn.kind == CaptureKind::kWholeFrame) {
        return false;
    }
    StageRect rect;
    if (turn.kind == CaptureKind::kTile) {
        rect = stageTile(turn.index, frameWidth_, frameHeight_);
    } else {
        const int r = used[turn.index];
        rect = trackRect_[r];
        slotRegion_[slot] = r;
        slotGeneration_[slot] = trackGeneration_[r];
    }
    if (!regionTarget_.ensure(kStageRegionSide, kStageRegionSide, GL_RGBA8, true, false)) {
        return false; // the whole frame's capture stands in for it
    }
    // downProgram_ is in use with the input bound (capture()).
    regionTarget_.bind(hostFbo);
    glViewport(0, 0, kStageRegionSide, kStageRegionSide);
    const float roi[4] = {rect.x, rect.y, rect.w, rect.h};
    downProgram_.setVec4("uRoi", roi);
    downProgram_.setVec2("uStep", rect.w / static_cast<float>(kStageRegionSide),
                         rect.h / static_cast<float>(kStageRegionSide));
    triangle_.draw();
    slotKind_[slot] = turn.kind;
    slotRect_[slot] = rect;
    return true;
}

void Subject::forgetPeople() {
    schedule_.reset();
    std::fill(std::begin(trackUsed_), std::end(trackUsed_), false);
    std::fill(std::begin(regionShown_), std::end(regionShown_), false);
    std::fill(std::begin(regionUploaded_), std::end(regionUploaded_), 0u);
    scanTiles_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    shared_.forgetPeople = true;
    std::fill(std::begin(shared_.trackUsed), std::end(shared_.trackUsed), false);
    std::fill(std::begin(shared_.regionShown), std::end(shared_.regionShown), false);
    shared_.scanTiles = true;
    regionsTaken_ = shared_.regionSerial;
}

void Subject::takeRegions() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shared_.regionSerial == regionsTaken_) {
        return;
    }
    regionsTaken_ = shared_.regionSerial;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int r = 0; r < kStageMaxRegions; ++r) {
        const std::vector<uint8_t>& bytes = shared_.regionBytes[r];
        regionShown_[r] = false;
        if (!shared_.regionShown[r] ||
            bytes.size() < static_cast<size_t>(kStageRegionSide) * kStageRegionSide) {
            continue;
        }
        Texture& texture = regionMasks_[r];
        if (texture.id == 0) {
            regionUploaded_[r] = 0;
            if (!texture.create(kStageRegionSide, kStageRegionSide, GL_R8, true, false)) {
                maskUploadFailed(texture.createError);
                texture.release();
                continue;
            }
        }
        // Every result republishes every shown mask; only a new analysis brings new bytes.
        if (shared_.regionCapture[r] != regionUploaded_[r]) {
            glBindTexture(GL_TEXTURE_2D, texture.id);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kStageRegionSide, kStageRegionSide, GL_RED,
                            GL_UNSIGNED_BYTE, bytes.data());
            regionUploaded_[r] = shared_.regionCapture[r];
        }
        regionRect_[r] = shared_.regionRect[r];
        regionShown_[r] = true;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void Subject::releaseReadbacks() {
    deferredSlot_ = -1;
    for (void*& fence : fences_) {
        if (fence != nullptr) {
            glDeleteSync(static_cast<GLsync>(fence));
            fence = nullptr;
        }
    }
    for (uint32_t& buffer : packBuffers_) {
        if (buffer != 0) {
            glDeleteBuffers(1, &buffer);
            buffer = 0;
        }
    }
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
    stageRefineProgram_.release();
    regionTarget_.release();
    for (Texture& texture : regionMasks_) {
        texture.release();
    }
    std::fill(std::begin(regionShown_), std::end(regionShown_), false);
    lastMode_ = -1;
    pictures_.releaseGL();
    motion_.releaseGL();
    filter_.releaseGL();
    lastNow_ = -1.0;
    lastResultNow_ = -1.0;
    triangle_.release();
    ready_ = false;
    hasResult_ = false;
    shownSerial_ = 0;
    previousShown_ = 0;
    inputAlphaSeen_ = false;
}

} // namespace fx
