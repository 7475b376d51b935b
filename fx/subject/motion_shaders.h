// The fragment bodies of the motion passes of effects that capture every frame, each completed by
// fx::buildFragmentShader and drawn with fx::kFullscreenVS.
#pragma once

#include <string>

namespace fx {

// "subject-luma": the luma of an analysis image at half its size, kept per capture.
extern const char* const kSubjectLumaBody;
// "subject-half": a single-channel image at half its size, for the levels of the estimate.
extern const char* const kSubjectHalfBody;
// "subject-residual": into 1 x 1, the mean matching residual of the finest level.
extern const char* const kSubjectResidualBody;
// "subject-motion": one level of a coarse-to-fine Lucas-Kanade estimate of where each pixel of
// the current frame was in an older one: rg the offset in uv, b its reliability, a the matching
// residual.
extern const char* const kSubjectMotionBody;
// "subject-motion-filter": the network's mask moved by that estimate into the current frame (or
// left where it was made, over a delayed picture) and filtered in time according to the motion.
// Any thread.
std::string subjectMotionFilterBody();
// The GLSL line declaring kCutResidual (kMotionCutResidual), for every pass that tells a cut
// from motion. Any thread.
std::string motionCutConstant();

// A mean matching residual above this (luma) says the older capture shows something else: the
// picture cut to another shot since.
constexpr float kMotionCutResidual = 0.09f;

} // namespace fx
