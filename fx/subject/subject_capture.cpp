// The capture half of the subject analysis's GL-thread step: the analysis image (and the face
// crop, or a region's turn) drawn, read back asynchronously into a slot, and the finished
// readbacks handed to the worker: the lowest-numbered one to an idle worker, or, capturing every
// frame, the newest one through the ring. Host GL thread, context current; never waits for the
// worker or the GPU.
#include "fx/subject/analysis_failures.h"
#include "fx/subject/subject.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace fx {

namespace {

constexpr int32_t kFaceCropBytes = kFaceCropSize * kFaceCropSize * 4;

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
            DroppedCaptures dropped;
            dropped.add(ring_.tag(slot).serial);
            drop(dropped);
        }
    }
}

void Subject::harvestRing() {
    const int deferred = ring_.takeDeferred();
    if (deferred >= 0) {
        startReadback(deferred);
    }
    bool done[kSubjectRingSlots] = {};
    for (int slot = 0; slot < slotCount_; ++slot) {
        done[slot] = readbackDone(slot);
    }
    DroppedCaptures dropped;
    const int newest = ring_.newestFinished(done, slotCount_, dropped);
    if (newest >= 0) {
        if (handOver(newest)) {
            wake_.notify_one();
        } else {
            dropped.add(ring_.tag(newest).serial);
        }
    }
    drop(dropped);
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
    const CaptureTag& tag = ring_.tag(slot);
    const size_t pixels =
        static_cast<size_t>(slotWidth_[slot]) * static_cast<size_t>(slotHeight_[slot]);
    const size_t length =
        pixels * 4 + (slotHasFace_[slot] ? static_cast<size_t>(kFaceCropBytes) : 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[slot]);
    bool handedOver = false;
    DroppedCaptures dropped;
    {
        const MappedPackBuffer mapped(static_cast<GLsizeiptr>(length));
        if (mapped.bytes != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(mapped.bytes);
            if (captureInFlight_ && tag.kind == CaptureKind::kWholeFrame) {
                // "Auto" needs no network to see that the input has transparency.
                size_t transparent = 0;
                for (size_t i = 0; i < pixels; ++i) {
                    transparent += bytes[4 * i + 3] < 128 ? 1 : 0;
                }
                inputAlphaSeen_ = transparent > pixels / 200;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (shared_.framePending) {
                dropped.add(shared_.exchange.handed().serial); // replaced unanalysed
            }
            // The worker's previous storage: no allocation after warm-up.
            shared_.frame.resize(length);
            std::memcpy(shared_.frame.data(), bytes, length);
            shared_.frameWidth = slotWidth_[slot];
            shared_.frameHeight = slotHeight_[slot];
            shared_.frameHasFace = slotHasFace_[slot];
            std::copy(slotRoi_[slot], slotRoi_[slot] + 4, shared_.frameRoi);
            // The worker tracks people with this capture only while they are tracked now.
            CaptureTag handed = tag;
            handed.hostWidth = stage_ ? frameWidth_ : 0;
            handed.hostHeight = stage_ ? frameHeight_ : 0;
            shared_.exchange.handOver(handed);
            shared_.framePending = true;
            handedOver = true;
        } else {
            readbackFailed(glGetError()); // this readback is lost; its slot is free again
        }
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (handedOver) {
        ring_.handed(tag.serial);
        if (stage_) {
            people_.handed(tag);
            // The motion is measured only against whole-frame captures: a region's or a tile's
            // luma is never compared, and keeping it would only grow the pool.
            if (tag.kind != CaptureKind::kWholeFrame) {
                dropped.add(tag.serial);
            }
        }
    }
    drop(dropped);
    return handedOver;
}

void Subject::drop(const DroppedCaptures& dropped) {
    for (int i = 0; i < dropped.count; ++i) {
        moving_.drop(dropped.serials[i]);
    }
}

int Subject::captureSlot() {
    bool busy[kSubjectRingSlots] = {};
    for (int slot = 0; slot < slotCount_; ++slot) {
        if (fences_[slot] == nullptr) {
            return slot;
        }
        busy[slot] = true;
    }
    if (!captureInFlight_) {
        return -1;
    }
    // Every readback is still out: the oldest is abandoned rather than waited for. The GPU
    // orders the new readback into its buffer after the old one.
    DroppedCaptures dropped;
    const int oldest = ring_.oldestBusy(busy, slotCount_, dropped);
    if (oldest >= 0) {
        glDeleteSync(static_cast<GLsync>(fences_[oldest]));
        fences_[oldest] = nullptr;
    }
    drop(dropped);
    return oldest;
}

void Subject::capture(int slot, uint32_t inputTexture, const float uvMax[2], bool faceWanted,
                      double now, const SubjectExchange::Followed& followed, uint32_t hostFbo) {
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

    CaptureTag& tag = ring_.tag(slot);
    tag = CaptureTag();
    tag.serial = ++captureSerial_;
    tag.smooth = !captureInFlight_;
    slotWidth_[slot] = downWidth_;
    slotHeight_[slot] = downHeight_;
    slotHasFace_[slot] = faceWanted;
    if (stage_) {
        if (people_.capture(tag, followed, downProgram_, frameWidth_, frameHeight_, triangle_,
                            hostFbo)) {
            slotWidth_[slot] = kStageRegionSide;
            slotHeight_[slot] = kStageRegionSide;
            slotHasFace_[slot] = false;
        }
    }
    std::copy(roi, roi + 4, slotRoi_[slot]);
    if (captureInFlight_) {
        // Read back at the start of the next frame, when the GPU has drawn the image: a renderer
        // that reads back synchronously then does not draw it inside this call.
        ring_.defer(slot);
        frameSerial_ = tag.serial;
    } else {
        startReadback(slot);
    }
    moving_.store(tag.serial, downTarget_.color.id, downWidth_, downHeight_, captureInFlight_,
                  inputTexture, uvMax, frameWidth_, frameHeight_, triangle_, hostFbo);
}

void Subject::startReadback(int slot) {
    const int32_t w = slotWidth_[slot];
    const int32_t h = slotHeight_[slot];
    const RenderTarget& image =
        ring_.tag(slot).kind == CaptureKind::kWholeFrame ? downTarget_ : people_.target();
    if (image.color.width != w || image.color.height != h ||
        (slotHasFace_[slot] && faceTarget_.fbo == 0)) {
        moving_.drop(ring_.tag(slot).serial); // the image went with a resize before it was read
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

void Subject::releaseReadbacks() {
    ring_.forgetDeferred();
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

} // namespace fx
