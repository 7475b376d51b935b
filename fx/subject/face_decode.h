// Decoding of the face detector's outputs: the 896-anchor table and the best box, in crop units
// (0..1, y down).
#pragma once

#include <array>
#include <optional>
#include <span>

namespace fx {

constexpr int kFaceAnchorCount = 896;
constexpr int kFaceValuesPerAnchor = 16; // box regressors per anchor; the first four are used

struct FaceAnchor {
    float x;
    float y;
};

using FaceAnchors = std::array<FaceAnchor, kFaceAnchorCount>;

// A 16 x 16 grid with 2 anchors per cell, then an 8 x 8 grid with 6; rows top to bottom, cells
// left to right: the order of the network's output rows. Each thread that decodes builds its own.
void buildFaceAnchors(FaceAnchors& anchors);

struct FaceBox {
    float p;  // sigmoid of the anchor's score
    float cx; // centre and size in crop units, y down
    float cy;
    float w;
    float h;
};

// The anchor with the largest p above 0.5 (ties keep the earlier anchor), or nothing.
// regressors: 896 x 16 floats, scores: 896 raw logits; shorter outputs decode to nothing.
std::optional<FaceBox> bestFace(const FaceAnchors& anchors, std::span<const float> regressors,
                                std::span<const float> scores);

} // namespace fx
