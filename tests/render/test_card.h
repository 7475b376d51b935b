// A premultiplied test picture made in code: smooth gradients for the level cuts, colour patches
// for the palettes, a soft-alpha band and a transparent hole.
#pragma once

#include "posterize_reference.h"

namespace reference {

// A width x height frame in a texture of exactly its size. (Not the host's test card,
// host::makeTestCard: this one is made for the posterize's level cuts and palettes.)
InputTexture makePosterizeCard(int width, int height);

// The same frame in the lower-left corner of a larger allocation whose other texels hold
// `outside`, as a host that rounds its textures up would hand it over.
InputTexture placeInTexture(const InputTexture& frame, int textureWidth, int textureHeight,
                            const uint8_t outside[4]);

} // namespace reference
