/*
 * Builds the detector's anchor centres once and picks the single most confident anchor, turning
 * its first four regressors into a box in crop units.
 */
#include "tools/nnrun/face_decode.h"

#include <algorithm>
#include <cmath>

namespace nnrun {

namespace {

constexpr float kFaceInputSize = 128.0f; // regressors are in input pixels

std::array<Anchor, kFaceAnchorCount> makeAnchors() {
    std::array<Anchor, kFaceAnchorCount> anchors{};
    size_t next = 0;
    const struct {
        int grid;
        int perCell;
    } layers[] = {{16, 2}, {8, 6}};
    // Layer one gives 16 x 16 x 2 = 512 anchors and layer two 8 x 8 x 6 = 384, filling all 896.
    // Every anchor of a cell shares its centre: cell (0, 0) of the first layer sits at 0.5 / 16 =
    // 0.03125.
    for (const auto& layer : layers) {
        const auto g = static_cast<float>(layer.grid);
        for (int j = 0; j < layer.grid; ++j)
            for (int k = 0; k < layer.grid; ++k)
                for (int a = 0; a < layer.perCell; ++a)
                    anchors[next++] = {(static_cast<float>(k) + 0.5f) / g,
                                       (static_cast<float>(j) + 0.5f) / g};
    }
    return anchors;
}

} // namespace

const std::array<Anchor, kFaceAnchorCount>& faceAnchors() {
    static const std::array<Anchor, kFaceAnchorCount> anchors = makeAnchors();
    return anchors;
}

std::optional<FaceBox> bestFace(std::span<const float> regressors, std::span<const float> scores) {
    const auto& anchors = faceAnchors();
    float bestP = 0.5f;
    int best = -1;
    for (int i = 0; i < kFaceAnchorCount; ++i) {
        const float s = std::clamp(scores[i], -100.0f, 100.0f);
        const float p = 1.0f / (1.0f + std::exp(-s));
        if (p > bestP) {
            bestP = p;
            best = i;
        }
    }
    if (best < 0)
        return std::nullopt;
    // Regressors are in input pixels, so r[0] = 12.8 moves the centre 12.8 / 128 = 0.1 crop units
    // right of the anchor.
    const float* r = regressors.data() + best * kFaceValuesPerAnchor;
    return FaceBox{bestP, r[0] / kFaceInputSize + anchors[best].x,
                   r[1] / kFaceInputSize + anchors[best].y, r[2] / kFaceInputSize,
                   r[3] / kFaceInputSize};
}

} // namespace nnrun
