// A 2D texture and its upload. Host GL thread, context current, for every member.
#pragma once

#include "fx/gl/gl.h"

#include <cstdint>

namespace fx {

struct Texture {
    GLuint id = 0;
    int32_t width = 0; // allocated size, at least 1
    int32_t height = 0;
    GLenum internalFormat = 0;
    GLenum createError = GL_NO_ERROR; // what the last create's upload raised

    // format and type 0 derive the upload format from internalFormat. False when GL raised an
    // error; that error is read (and so cleared) here and kept in createError.
    bool create(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat,
                const void* pixels = nullptr, GLenum format = 0, GLenum type = 0);
    void release();
};

} // namespace fx
