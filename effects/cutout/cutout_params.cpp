#include "effects/cutout/cutout_params.h"

namespace {

constexpr const char* kGroup = "Cutout";

} // namespace

// The colour channels follow each other, so hosts show one colour picker for them.
const fx::ParamDesc kCutoutParams[kCutoutParamCount] = {
    {"Background", fx::kParamOption, 0.0f, kGroup, "Transparent|Black|Colour|Blur|Grey", nullptr},
    {"Colour Red", fx::kParamRed, 0.2f, kGroup, nullptr, "0|255|%.0f"},
    {"Colour Green", fx::kParamGreen, 0.2f, kGroup, nullptr, "0|255|%.0f"},
    {"Colour Blue", fx::kParamBlue, 0.2f, kGroup, nullptr, "0|255|%.0f"},
    {"Blur", fx::kParamStandard, 0.5f, kGroup, nullptr, "0|100|%.0f %%"},
    {"Choke", fx::kParamStandard, 0.5f, kGroup, nullptr, "-10|10|%.0f"},
    {"Invert", fx::kParamToggle, 0.0f, kGroup, nullptr, nullptr},
};
