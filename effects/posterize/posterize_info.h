// The effect record of the posterize plug-in: what the shell registers and declares.
#pragma once

#include "fx/effect_info.h"

namespace posterize {

extern const fx::EffectInfo kPosterizeInfo;

} // namespace posterize
