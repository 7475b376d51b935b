// The posterize controls; the index of each is also its element of uP in the shader.
#pragma once

#include "fx/effect_info.h"

namespace posterize {

enum PosterizeParam : int {
    kInks = 0,
    kLevels = 1,
    kBalance = 2,
    kSmooth = 3,
    kMisregister = 4,
    kGrain = 5,
    kScanlines = 6,
    kPosterizeParamCount = 7,
};

extern const fx::ParamDesc kPosterizeParams[kPosterizeParamCount];

} // namespace posterize
