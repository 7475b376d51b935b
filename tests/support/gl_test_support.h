// What the GL test executables share: one context per process (this library brings main()), the
// log lines the library sent, the GL call counter, state queries and readbacks.
#pragma once

#include "fx/gl/gl.h"
#include "fx/gl/texture.h"
#include "tests/support/gl_call_counter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gltest {

// The value of one integer state variable (glGetIntegerv); -1 when GL writes nothing.
GLint getInt(GLenum name);

// Log lines received since the last call, oldest first.
std::vector<std::string> takeLogLines();

// Reads a rectangle of the bound read framebuffer as RGBA floats, bottom row first.
std::vector<float> readRGBA(int x, int y, int w, int h);
// The same as RGBA bytes.
std::vector<uint8_t> readRGBA8(int x, int y, int w, int h);
// The texels of an R8 texture's level 0, bottom row first (texture 2D binding left at 0).
std::vector<uint8_t> readR8(const fx::Texture& texture);

} // namespace gltest
