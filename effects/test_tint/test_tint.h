// A test-only effect: tints the input towards a colour, with one parameter of each kind the
// shell declares (option, standard with and without a display range, colour channels, toggle,
// event), so the host-interface suite meets every kind in a library of its own.
#pragma once

#include "fx/effect_info.h"

namespace testtint {

extern const fx::EffectInfo kTestTintInfo;

} // namespace testtint
