// Screen-print posterize: luma cut into two to five levels, one ink per level, a misregistered
// dark plate, grain and fine stripes. Nothing but a GLSL body on the single-pass framework.
#pragma once

#include "fx/pass_effect.h"

namespace posterize {

class Posterize : public fx::PassEffect {
public:
    Posterize();
};

} // namespace posterize
