// The face detector's output decoding that the face measurement and nnrun share: the anchor table
// and the choice of the best box.
#include "fx/subject/face_decode.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

fx::FaceAnchors makeAnchors() {
    fx::FaceAnchors anchors;
    fx::buildFaceAnchors(anchors);
    return anchors;
}

TEST(FaceAnchors, FollowTheOutputRowOrder) {
    const fx::FaceAnchors anchors = makeAnchors();
    const struct {
        int index;
        float x, y;
    } expected[] = {
        {0, 1 / 32.0f, 1 / 32.0f},   {1, 1 / 32.0f, 1 / 32.0f},     {2, 3 / 32.0f, 1 / 32.0f},
        {32, 1 / 32.0f, 3 / 32.0f},  {511, 31 / 32.0f, 31 / 32.0f}, {512, 1 / 16.0f, 1 / 16.0f},
        {517, 1 / 16.0f, 1 / 16.0f}, {518, 3 / 16.0f, 1 / 16.0f},   {895, 15 / 16.0f, 15 / 16.0f},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(anchors[e.index].x, e.x) << e.index;
        EXPECT_EQ(anchors[e.index].y, e.y) << e.index;
    }
}

TEST(FaceDecode, KeepsTheStrictlyBestAnchorAboveOneHalf) {
    const fx::FaceAnchors anchors = makeAnchors();
    std::vector<float> regressors(896 * 16, 0.0f), scores(896, -5.0f);
    EXPECT_FALSE(fx::bestFace(anchors, regressors, scores).has_value());

    scores[3] = 0.0f; // p = 0.5 exactly is no face
    EXPECT_FALSE(fx::bestFace(anchors, regressors, scores).has_value());

    scores[600] = 2.0f;
    scores[700] = 2.0f;    // a tie keeps the earlier anchor
    scores[800] = 500.0f;  // clamped to 100, still the best
    scores[801] = 1000.0f; // clamps to the same p: the earlier one stays
    float* r = regressors.data() + 800 * 16;
    r[0] = 12.8f;
    r[1] = -6.4f;
    r[2] = 64.0f;
    r[3] = 32.0f;
    const std::optional<fx::FaceBox> face = fx::bestFace(anchors, regressors, scores);
    ASSERT_TRUE(face.has_value());
    const fx::FaceAnchor a = anchors[800];
    EXPECT_FLOAT_EQ(face->p, 1.0f);
    EXPECT_FLOAT_EQ(face->cx, a.x + 0.1f);
    EXPECT_FLOAT_EQ(face->cy, a.y - 0.05f);
    EXPECT_FLOAT_EQ(face->w, 0.5f);
    EXPECT_FLOAT_EQ(face->h, 0.25f);

    scores[800] = scores[801] = -5.0f;
    const std::optional<fx::FaceBox> tie = fx::bestFace(anchors, regressors, scores);
    ASSERT_TRUE(tie.has_value());
    EXPECT_FLOAT_EQ(tie->cx, anchors[600].x);

    // Outputs of the wrong network are too short: nothing is read past them.
    EXPECT_FALSE(fx::bestFace(anchors, std::span(regressors).first(895 * 16), scores));
    EXPECT_FALSE(fx::bestFace(anchors, regressors, std::span(scores).first(895)));
}

} // namespace
