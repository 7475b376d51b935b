// Person cutout: the subject mask, choked and optionally inverted, keeps the person and replaces
// the rest with transparency, black, a colour, a blurred copy of the input or its grey. Nothing
// but a GLSL body on the single-pass framework.
#pragma once

#include "fx/pass_effect.h"

class Cutout : public fx::PassEffect {
public:
    Cutout();
};
