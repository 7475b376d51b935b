#include "effects/cutout/cutout_params.h"

namespace cutout {

namespace {

constexpr const char* kGroup = "Cutout";

} // namespace

// Display ranges are "minimum|maximum|printf format" of the number shown for a value in 0..1.
// The colour channels follow each other, so hosts show one colour picker for them.
const fx::ParamDesc kCutoutParams[kCutoutParamCount] = {
    {.name = "Background",
     .kind = fx::kParamOption,
     .defaultValue = 0.0f,
     .group = kGroup,
     .options = "Transparent|Black|Colour|Blur|Grey"},
    {.name = "Colour Red",
     .kind = fx::kParamRed,
     .defaultValue = 0.2f,
     .group = kGroup,
     .range = "0|255|%.0f"},
    {.name = "Colour Green",
     .kind = fx::kParamGreen,
     .defaultValue = 0.2f,
     .group = kGroup,
     .range = "0|255|%.0f"},
    {.name = "Colour Blue",
     .kind = fx::kParamBlue,
     .defaultValue = 0.2f,
     .group = kGroup,
     .range = "0|255|%.0f"},
    {.name = "Blur",
     .kind = fx::kParamStandard,
     .defaultValue = 0.5f,
     .group = kGroup,
     .range = "0|100|%.0f %%"},
    {.name = "Choke",
     .kind = fx::kParamStandard,
     .defaultValue = 0.5f,
     .group = kGroup,
     .range = "-10|10|%.0f"},
    {.name = "Invert", .kind = fx::kParamToggle, .defaultValue = 0.0f, .group = kGroup},
};

// "Live" draws the mask moved with the motion on the current picture; "Delay Picture" draws the
// picture the mask was made from.
const fx::ParamDesc kCutoutTrailingParams[kCutoutTrailingParamCount] = {
    {.name = "Timing",
     .kind = fx::kParamOption,
     .defaultValue = 0.0f,
     .group = kGroup,
     .options = "Live|Delay Picture"},
};

} // namespace cutout
