// The effect record of the posterize plug-in: what the shell registers and declares.
#pragma once

#include "fx/effect_info.h"

extern const fx::EffectInfo kPosterizeInfo;
