#pragma once

#include "fx/gl/gl.h"

#include <cstdint>

namespace fx {

struct Texture {
    GLuint id = 0;
    int32_t width = 0; // allocated size, at least 1
    int32_t height = 0;
    GLenum internalFormat = 0;

    // format and type 0 derive the upload format from internalFormat.
    bool create(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat,
                const void* pixels = nullptr, GLenum format = 0, GLenum type = 0);
    void release();
};

} // namespace fx
