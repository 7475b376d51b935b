#include "effects/posterize/posterize_params.h"

namespace {

constexpr const char* kGroup = "Look";

} // namespace

// Display ranges are "minimum|maximum|printf format" of the number shown for a value in 0..1.
const fx::ParamDesc kPosterizeParams[kPosterizeParamCount] = {
    {"Inks", fx::kParamOption, 0.0f, kGroup, "Riso Red/Blue|Pop Art|Mono Blue|Sunset|Mint|Neon",
     nullptr},
    {"Levels", fx::kParamStandard, 1.0f, kGroup, nullptr, "2|5|%.0f"},
    {"Balance", fx::kParamStandard, 0.5f, kGroup, nullptr, "-50|50|%.0f"},
    {"Smooth", fx::kParamStandard, 0.3f, kGroup, nullptr, "0|100|%.0f %%"},
    {"Misregister", fx::kParamStandard, 0.4f, kGroup, nullptr, "0|12|%.1f px"},
    {"Grain", fx::kParamStandard, 0.4f, kGroup, nullptr, "0|100|%.0f %%"},
    {"Scanlines", fx::kParamStandard, 0.7f, kGroup, nullptr, "0|100|%.0f %%"},
};
