// The analysis of one captured frame and the state it keeps between frames: the networks, the
// face anchors, the previous mask for temporal smoothing and the working buffers. One object lives
// on each worker thread's stack and is used by that thread alone; nothing here takes a lock.
#pragma once

#include "fx/frame.h"
#include "fx/nn/net.h"
#include "fx/subject/face_decode.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace fx {

// Test seam, always null in the product: the worker calls it inside the analysis, without the
// lock, with this frame's mask (W x H, top row first) at two steps: as the network gave it, before
// anything reads it, and once the smoothed mask has been kept for the next frame. A test can
// change the values at the first step or fail the frame at the second by throwing.
enum class MaskStep { kNetworkOutput, kKeptForSmoothing };
extern std::atomic<void (*)(MaskStep, std::span<float>)> gMaskHook;

// Temporal smoothing of one mask value: a value the network is sure about (near 0 or 1) is taken
// almost entirely, an undecided one (near 0.5) keeps 65 % of the previous value.
float smoothMaskValue(float previous, float current);

// 0 for m <= 0 or NaN, 255 for m >= 1, otherwise m * 255 rounded half away from zero.
uint8_t maskByte(float m);

// A width x height mask, top row first -> bytes, rows bottom to top as GL expects. bytes is
// resized to width * height and only grows.
void maskToBytes(std::span<const float> mask, int32_t width, int32_t height,
                 std::vector<uint8_t>& bytes);

class SubjectAnalysis {
public:
    SubjectAnalysis();
    SubjectAnalysis(const SubjectAnalysis&) = delete;
    SubjectAnalysis& operator=(const SubjectAnalysis&) = delete;

    // capture: width x height RGBA8 pixels, rows bottom to top, then, when hasFace, the
    // 128 x 128 RGBA8 crop taken from faceRegion (x0, y0, w, h in frame uv), also bottom to top.
    // Runs the networks (each loaded on first use), smooths the mask against the previous frame
    // of the same size, measures, and writes the mask bytes (rows bottom to top) into maskBytes.
    // Throws std::length_error for a capture the networks cannot take, and whatever exhausted
    // memory throws; the state then stays usable.
    SubjectInfo analyse(std::span<const uint8_t> capture, int32_t width, int32_t height,
                        bool hasFace, const float faceRegion[4], std::vector<uint8_t>& maskBytes);

    // Off: the mask is published as the network gave it, for a caller that filters it in time
    // itself. On by default.
    void setSmoothing(bool on) { smoothing_ = on; }

    // Before the first analyse(): on loads the networks for the widest kernels the processor
    // has (decided at that first load), off for the exact baseline ones. Off by default.
    void setFastNetworks(bool on) { fastNetworks_ = on; }

    // The frame just analysed was published: the next frame of the same size is smoothed.
    void keepSizeForSmoothing(int32_t width, int32_t height);

    // Of the last analyse(): its mask (top row first, as published), the network's input picture
    // (H x W x 3, top row first) and the capture's count of pixels with alpha below 128.
    std::span<const float> lastMask() const { return mask_; }
    std::span<const float> lastInput() const { return lastInput_; }
    int32_t lastTransparent() const { return lastTransparent_; }

    // Runs the square network on a square capture (RGBA8, rows bottom to top, the network's
    // input size) without smoothing or measuring: its mask, top row first, values that are not
    // numbers counted as 0. Throws std::length_error for a capture of another size.
    std::span<const float> segmentSquare(std::span<const uint8_t> capture, int32_t side);

private:
    KernelPath kernelPath() const {
        return fastNetworks_ ? processorKernelPath() : KernelPath::Sse2;
    }

    // Returns the number of pixels with alpha below 128.
    int32_t runSegmentation(Net& net, std::span<const uint8_t> capture, int32_t width,
                            int32_t height);
    void detectFace(std::span<const uint8_t> crop, const float faceRegion[4], SubjectInfo& info);

    Net segWide_;
    Net segSquare_;
    Net face_;
    FaceAnchors anchors_;
    std::vector<float> mask_; // this frame's person probability, top row first
    std::vector<float> prevMask_;
    std::vector<float> squareMask_; // of segmentSquare
    std::span<const float> lastInput_;
    int32_t lastTransparent_ = 0;
    bool smoothing_ = true;
    bool fastNetworks_ = false;
    int32_t prevWidth_ = 0;
    int32_t prevHeight_ = 0;
    std::vector<int32_t> labels_;
    std::vector<int32_t> stack_;
};

} // namespace fx
