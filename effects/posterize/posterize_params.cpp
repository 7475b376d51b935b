/*
 * Lists the seven posterize controls in uP order, each with a kind, a default and either an option
 * list or a display range. Levels defaults to 1.0, shown as 5 on its 2..5 range, and Misregister's
 * 0.4 shows as 4.8 px on 0..12.
 */
#include "effects/posterize/posterize_params.h"

namespace posterize {
namespace {

// Every control shares this group, so hosts show them under one heading.
constexpr const char* kGroup = "Look";

} // namespace

// Display ranges are "minimum|maximum|printf format" of the number shown for a value in 0..1.
const fx::ParamDesc kPosterizeParams[kPosterizeParamCount] = {
    {.name = "Inks",
     .kind = fx::kParamOption,
     .defaultValue = 0.0f,
     .group = kGroup,
     .options = "Riso Red/Blue|Pop Art|Mono Blue|Sunset|Mint|Neon"},
    {.name = "Levels",
     .kind = fx::kParamStandard,
     .defaultValue = 1.0f,
     .group = kGroup,
     .range = "2|5|%.0f"},
    {.name = "Balance",
     .kind = fx::kParamStandard,
     .defaultValue = 0.5f,
     .group = kGroup,
     .range = "-50|50|%.0f"},
    {.name = "Smooth",
     .kind = fx::kParamStandard,
     .defaultValue = 0.3f,
     .group = kGroup,
     .range = "0|100|%.0f %%"},
    {.name = "Misregister",
     .kind = fx::kParamStandard,
     .defaultValue = 0.4f,
     .group = kGroup,
     .range = "0|12|%.1f px"},
    {.name = "Grain",
     .kind = fx::kParamStandard,
     .defaultValue = 0.4f,
     .group = kGroup,
     .range = "0|100|%.0f %%"},
    {.name = "Scanlines",
     .kind = fx::kParamStandard,
     .defaultValue = 0.7f,
     .group = kGroup,
     .range = "0|100|%.0f %%"},
};

} // namespace posterize
