// The fragment bodies of the subject passes, each completed by fx::buildFragmentShader and drawn
// with fx::kFullscreenVS.
#pragma once

#include <string>

namespace fx {

// "subject-down": the analysis image (or the face crop) of a region of the input, 16 samples per
// output pixel, un-premultiplied for the network; coverage in alpha.
extern const char* const kSubjectDownBody;
// "subject-refine": the network's person mask upsampled to the mask target, its edges pulled to
// the input's colour edges, then cut with a softness-dependent transition.
extern const char* const kSubjectRefineBody;
// "subject-stage-refine", made for this many regions: the same, with regions whose own masks
// (each zoomed on a person) replace the whole frame's inside them, blended at their borders with
// the constants composedValue uses, combined by maximum. Any thread.
std::string subjectStageRefineBody(int regions);
// "subject-alpha": the input's alpha as the mask.
extern const char* const kSubjectAlphaBody;

// "subject-picture-copy": the used part of the input, as it is, for the delayed pictures.
extern const char* const kSubjectCopyBody;

} // namespace fx
