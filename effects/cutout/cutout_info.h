// The effect record of the cutout plug-in: what the shell registers and declares.
#pragma once

#include "fx/effect_info.h"

namespace cutout {

extern const fx::EffectInfo kCutoutInfo;

} // namespace cutout
