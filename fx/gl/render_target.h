// A framebuffer with one colour texture. Host GL thread, context current, for every member.
#pragma once

#include "fx/gl/texture.h"

namespace fx {

// A framebuffer with one colour texture.
struct RenderTarget {
    GLuint fbo = 0;
    Texture color;
    // The last request the driver refused (0 x 0 when none): a per-frame ensure() does not ask
    // again for the same, which would fail again and log a line every frame.
    int32_t refusedWidth = 0;
    int32_t refusedHeight = 0;
    GLenum refusedFormat = 0;

    bool create(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat);
    // Re-creates only when the size or internal format differ; false at once for the request
    // that was refused last, until release() or create().
    bool ensure(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat);
    // Binds the target, or fallbackFbo (the host's framebuffer) when there is none.
    void bind(GLuint fallbackFbo) const;
    void release();
};

} // namespace fx
