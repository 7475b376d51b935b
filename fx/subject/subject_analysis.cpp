/*
 * Runs on the worker and turns a handed-over capture into a person mask and its measurements. The
 * capture's bottom-up RGBA rows become the network's top-down RGB input while transparent pixels
 * are counted. The output is cleared of non-finite values, eased towards the previous mask,
 * measured, and written back as bottom-up bytes. A 256 x 144 capture uses the wide network and any
 * other size the square one, each loaded on first use. segmentSquare gives a region's raw square
 * mask, with no smoothing or measuring.
 */
#include "fx/subject/subject_analysis.h"

#include "fx/nn/models.h"
#include "fx/subject/subject_measure.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace fx {

namespace {

constexpr int32_t kWideAnalysisHeight = 144; // 256 x 144 frames go to the wide network
constexpr size_t kCropBytes = 128 * 128 * 4;
constexpr size_t kFaceInputFloats = 128 * 128 * 3;

} // namespace

// The step towards current grows as current nears 0 or 1: at current 1.0 the weight is 1, so the
// result is 1.0 whatever came before; at current 0.5 from previous 0 the weight is 0.35, giving
// 0.175, so uncertain values settle slowly.
float smoothMaskValue(float previous, float current) {
    return previous + (current - previous) * (std::fabs(2.0f * current - 1.0f) * 0.65f + 0.35f);
}

// The negated test sends NaN as well as negatives to 0; 0.5 rounds from 127.5 to 128.
uint8_t maskByte(float m) {
    if (!(m > 0.0f))
        return 0;
    if (m >= 1.0f)
        return 255;
    return static_cast<uint8_t>(std::lround(m * 255.0f));
}

// mask must hold width x height values; row r lands at row h-1-r, so the bytes are bottom row
// first like the capture.
void maskToBytes(std::span<const float> mask, int32_t width, int32_t height,
                 std::vector<uint8_t>& bytes) {
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    bytes.resize(w * h);
    for (size_t r = 0; r < h; ++r) {
        const float* in = mask.data() + r * w;
        uint8_t* out = bytes.data() + (h - 1 - r) * w;
        for (size_t x = 0; x < w; ++x)
            out[x] = maskByte(in[x]);
    }
}

SubjectAnalysis::SubjectAnalysis() {
    buildFaceAnchors(anchors_);
}

SubjectInfo SubjectAnalysis::analyse(std::span<const uint8_t> capture, int32_t width,
                                     int32_t height, bool hasFace, const float faceRegion[4],
                                     std::vector<uint8_t>& maskBytes) {
    // Sizes come from our own GL half; a mismatch would read past the capture.
    const size_t imageBytes =
        width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) * 4 : 0;
    // The capture holds the analysis image first and, with hasFace, the 128 x 128 RGBA crop right
    // after it.
    if (imageBytes == 0 || capture.size() < imageBytes + (hasFace ? kCropBytes : 0))
        throw std::length_error("capture shorter than its sizes");
    // Height alone picks the network; a width that does not fit is caught in runSegmentation.
    const bool wide = height == kWideAnalysisHeight;
    Net& net = wide ? segWide_ : segSquare_;
    if (!net.isLoaded())
        net.load(wide ? kSegNetWide : kSegNetSquare, kernelPath());
    const int32_t transparentCount = runSegmentation(net, capture, width, height);
    lastTransparent_ = transparentCount;
    lastInput_ = net.buffer(net.inputIndex());
    const std::vector<float>& output = net.buffer(net.outputIndex());
    mask_.assign(output.begin(), output.end());
    if (void (*hook)(MaskStep, std::span<float>) = gMaskHook.load())
        hook(MaskStep::kNetworkOutput, mask_);
    // A probability that is not a number (or infinite) counts as 0, here once for the smoothing
    // and the measurements: kept in prevMask_ it would otherwise stay for every later frame.
    for (float& m : mask_)
        if (!std::isfinite(m))
            m = 0.0f;

    // Only a frame of the published size is smoothed. prevMask_ is checked too: a frame that
    // failed after this point left its own mask there while the published size stayed.
    const int32_t pixelCount = width * height;
    // A mask is eased only when the caller recorded this size through keepSizeForSmoothing and
    // prevMask_ still has one value per pixel.
    const bool sameSize = smoothing_ && width == prevWidth_ && height == prevHeight_ &&
                          prevMask_.size() == static_cast<size_t>(pixelCount);
    if (sameSize)
        for (size_t i = 0; i < mask_.size(); ++i)
            mask_[i] = smoothMaskValue(prevMask_[i], mask_[i]);
    // Kept even when not eased, so that the next frame of the same size eases from this one.
    prevMask_.assign(mask_.begin(), mask_.end());
    if (void (*hook)(MaskStep, std::span<float>) = gMaskHook.load())
        hook(MaskStep::kKeptForSmoothing, mask_);

    SubjectInfo info = measureFrame(mask_, net.buffer(net.inputIndex()), width, height,
                                    transparentCount, labels_, stack_);
    // The face network runs only when the measurements found a person and a crop came with the
    // capture.
    if (info.hasPerson && hasFace)
        detectFace(capture.subspan(imageBytes, kCropBytes), faceRegion, info);
    maskToBytes(mask_, width, height, maskBytes);
    return info;
}

// The returned span points into squareMask_ and is overwritten by the next call; prevMask_ and the
// smoothing are left untouched.
std::span<const float> SubjectAnalysis::segmentSquare(std::span<const uint8_t> capture,
                                                      int32_t side) {
    const size_t bytes =
        side > 0 ? static_cast<size_t>(side) * static_cast<size_t>(side) * 4 : size_t{0};
    if (bytes == 0 || capture.size() < bytes)
        throw std::length_error("capture shorter than its sizes");
    if (!segSquare_.isLoaded())
        segSquare_.load(kSegNetSquare, kernelPath());
    runSegmentation(segSquare_, capture, side, side);
    const std::vector<float>& output = segSquare_.buffer(segSquare_.outputIndex());
    squareMask_.assign(output.begin(), output.end());
    for (float& m : squareMask_)
        if (!std::isfinite(m))
            m = 0.0f;
    return squareMask_;
}

// analyse never sets these itself, so a size counts for smoothing only once the caller calls this.
void SubjectAnalysis::keepSizeForSmoothing(int32_t width, int32_t height) {
    prevWidth_ = width;
    prevHeight_ = height;
}

int32_t SubjectAnalysis::runSegmentation(Net& net, std::span<const uint8_t> capture, int32_t width,
                                         int32_t height) {
    std::vector<float>& input = net.buffer(net.inputIndex());
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // Throws when the network's buffers do not fit the capture, e.g. a 256 x 144 capture against a
    // network sized for another shape.
    if (input.size() != w * h * 3 || net.buffer(net.outputIndex()).size() != w * h)
        throw std::length_error("capture does not fit the segmentation network");
    int32_t transparent = 0;
    // The capture is stored bottom row first; the network wants the top row first.
    for (size_t r = 0; r < h; ++r) {
        const uint8_t* row = capture.data() + (h - 1 - r) * w * 4;
        float* out = input.data() + r * w * 3;
        for (size_t x = 0; x < w; ++x) {
            for (size_t ch = 0; ch < 3; ++ch)
                out[3 * x + ch] = static_cast<float>(row[4 * x + ch]) / 255.0f;
            // Alpha below 128 counts as transparent; the count goes back to analyse as the
            // transparentCount it measures with.
            transparent += row[4 * x + 3] < 128 ? 1 : 0;
        }
    }
    net.run();
    return transparent;
}

void SubjectAnalysis::detectFace(std::span<const uint8_t> crop, const float faceRegion[4],
                                 SubjectInfo& info) {
    if (!face_.isLoaded())
        face_.load(kFaceNet, kernelPath());
    std::vector<float>& input = face_.buffer(face_.inputIndex());
    if (input.size() != kFaceInputFloats)
        throw std::length_error("face crop does not fit the face network");
    fillFaceInput(crop, input);
    face_.run();
    const std::optional<FaceBox> face =
        bestFace(anchors_, face_.buffer(face_.outputIndex()), face_.buffer(face_.output2Index()));
    if (face) {
        info.hasFace = true;
        faceBoxInFrame(*face, faceRegion, info.face);
    }
}

} // namespace fx
