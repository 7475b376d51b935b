// The cutout controls; the index of each is also its element of uP in the shader.
#pragma once

#include "fx/effect_info.h"

namespace cutout {

enum CutoutParam : int {
    kBackground = 0, // option, CutoutBackground
    kColourRed = 1,
    kColourGreen = 2,
    kColourBlue = 3,
    kBlur = 4,
    kChoke = 5,
    kInvert = 6,
    kCutoutParamCount = 7,
};

// Elements of "Background".
enum CutoutBackground : int {
    kTransparent = 0,
    kBlack = 1,
    kColour = 2,
    kBlurred = 3,
    kGrey = 4,
};

// Declared after the shell's "Mix", "Person" and "Edge Soft", which keep their host indices.
enum CutoutTrailingParam : int {
    kTiming = 0, // option, fx::SubjectTiming
    kCutoutTrailingParamCount = 1,
};

extern const fx::ParamDesc kCutoutParams[kCutoutParamCount];
extern const fx::ParamDesc kCutoutTrailingParams[kCutoutTrailingParamCount];

} // namespace cutout
