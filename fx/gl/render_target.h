#pragma once

#include "fx/gl/texture.h"

namespace fx {

// A framebuffer with one colour texture.
struct RenderTarget {
    GLuint fbo = 0;
    Texture color;

    bool create(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat);
    // Re-creates only when the size or internal format differ.
    bool ensure(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat);
    // Binds the target, or fallbackFbo (the host's framebuffer) when there is none.
    void bind(GLuint fallbackFbo) const;
    void release();
};

} // namespace fx
