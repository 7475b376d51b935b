// Picture and clip files carry straight alpha; FFGL frames carry colour premultiplied by alpha.
// Frames are converted on the way in and out, 8 bits a channel, rounded to nearest.
#pragma once

#include "host/image.h"

namespace host::cli {

// Straight colour from a file to the premultiplied colour a plug-in expects.
void premultiply(Image& image);
// A read-back frame to straight colour for a file that keeps alpha. Colour under alpha 0 becomes
// black; colour above its alpha (not validly premultiplied) saturates.
void unpremultiply(Image& image);
// Straight alpha to the one level of transparency a GIF keeps: alpha of at least half is opaque,
// below half transparent (and black). True when any pixel was partly transparent.
bool alphaToOneLevel(Image& image);

} // namespace host::cli
