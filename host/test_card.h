// A test card made in code: colour bars, grey and colour ramps and a circle, with no level placed
// exactly on pure black or white, so posterize cuts do not sit on a flat area at a threshold.
#pragma once

#include "host/image.h"

namespace host {

// Bottom row first, opaque (alpha 255).
Image makeTestCard(int width, int height);

} // namespace host
