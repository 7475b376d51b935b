// The input texture of the GL tests that drive a pass or the subject analysis directly, as a host
// hands one over: RGBA texels, bottom row first, clamped at the edges, of which the host uses the
// lower-left usedWidth x usedHeight. Made and released on the test's GL thread.
#pragma once

#include "fx/gl/texture.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace gltest {

struct Rgba8 {
    uint8_t r, g, b, a;
};

struct InputTexture {
    fx::Texture texture;
    int usedWidth = 0;
    int usedHeight = 0;

    // Float texels (GL_RGBA32F, values kept unclamped), width * height * 4 of them; the host
    // uses usedW x usedH of them (all when 0).
    InputTexture(int width, int height, const std::vector<float>& rgba, bool linear = true,
                 int usedW = 0, int usedH = 0);
    // Byte texels (GL_RGBA8, linear), the one at (x, y) from pixel.
    InputTexture(int width, int height, const std::function<Rgba8(int, int)>& pixel);
    // Byte texels of one colour.
    InputTexture(int width, int height, Rgba8 colour);
    ~InputTexture() { texture.release(); }
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;
};

} // namespace gltest
