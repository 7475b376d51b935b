// Decoding of the face detector's outputs: the 896-anchor table and the best box, as the face
// measurement does it (crop units 0..1, y down).
#pragma once

#include <array>
#include <optional>
#include <span>

namespace nnrun {

constexpr int kFaceAnchorCount = 896;
constexpr int kFaceValuesPerAnchor = 16; // box regressors per anchor; the first four are used

struct Anchor {
    float x;
    float y;
};

// A 16 x 16 grid with 2 anchors per cell, then an 8 x 8 grid with 6; rows top to bottom, cells
// left to right: the order of the network's output rows.
const std::array<Anchor, kFaceAnchorCount>& faceAnchors();

struct FaceBox {
    float p;  // sigmoid of the anchor's score
    float cx; // centre and size in crop units, y down
    float cy;
    float w;
    float h;
};

// The anchor with the largest p above 0.5 (ties keep the earlier anchor), or nothing.
// regressors: 896 x 16 floats, scores: 896 raw logits.
std::optional<FaceBox> bestFace(std::span<const float> regressors, std::span<const float> scores);

} // namespace nnrun
