/*
 * Picks the single most confident face from the detector's outputs. Each logit goes through a
 * sigmoid, and the best p strictly above 0.5 wins. The first four regressors of the winning anchor
 * are scaled from 128-pixel input units to crop units, and the centre is then offset by that
 * anchor's position.
 */
#include "fx/subject/face_decode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace fx {

namespace {

constexpr float kFaceInputSize = 128.0f; // regressors are in input pixels

} // namespace

void buildFaceAnchors(FaceAnchors& anchors) {
    size_t next = 0;
    const struct {
        int grid;
        int perCell;
    } layers[] = {{16, 2}, {8, 6}};
    for (const auto& layer : layers) {
        const auto g = static_cast<float>(layer.grid);
        for (int j = 0; j < layer.grid; ++j)
            for (int k = 0; k < layer.grid; ++k)
                for (int a = 0; a < layer.perCell; ++a)
                    anchors[next++] = {(static_cast<float>(k) + 0.5f) / g,
                                       (static_cast<float>(j) + 0.5f) / g};
    }
}

std::optional<FaceBox> bestFace(const FaceAnchors& anchors, std::span<const float> regressors,
                                std::span<const float> scores) {
    if (scores.size() < size_t{kFaceAnchorCount} ||
        regressors.size() < size_t{kFaceAnchorCount} * kFaceValuesPerAnchor)
        return std::nullopt;
    // A logit of 0 gives p = 0.5, which the strict comparison rejects, so a face needs a positive
    // logit.
    float bestP = 0.5f;
    int best = -1;
    for (int i = 0; i < kFaceAnchorCount; ++i) {
        const float s = std::clamp(scores[static_cast<size_t>(i)], -100.0f, 100.0f);
        const float p = 1.0f / (1.0f + std::exp(-s));
        if (p > bestP) {
            bestP = p;
            best = i;
        }
    }
    if (best < 0)
        return std::nullopt;
    const float* r = regressors.data() + static_cast<size_t>(best) * kFaceValuesPerAnchor;
    const FaceAnchor& a = anchors[static_cast<size_t>(best)];
    // For example, r[0] = 12.8 at an anchor x of 0.53125 (cell 8 of 16) gives cx = 0.1 + 0.53125 =
    // 0.63125; w and h are scaled but not offset.
    return FaceBox{bestP, r[0] / kFaceInputSize + a.x, r[1] / kFaceInputSize + a.y,
                   r[2] / kFaceInputSize, r[3] / kFaceInputSize};
}

} // namespace fx
