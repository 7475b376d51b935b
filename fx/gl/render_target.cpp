/*
 * Keeps a framebuffer around one colour texture. ensure re-creates it only when the size or format
 * change, and it remembers a request the driver refused so that it does not ask again every frame.
 * create releases first, so a failed create leaves no target at all, and bind then falls back to
 * the host's framebuffer.
 */
#include "fx/gl/render_target.h"

#include "plugin/log.h"

namespace fx {

bool RenderTarget::create(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat) {
    release();
    // A failed texture records no refusal, because release has just zeroed those fields, so the
    // next ensure tries again.
    if (!color.create(w, h, internal, linear, repeat)) {
        return false;
    }
    glGenFramebuffers(1, &fbo);
    // The caller's framebuffer binding is saved and restored on both paths, so create can run in
    // the middle of a pass.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color.id, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        // A new target starts transparent black rather than with whatever the driver left.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        return true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    log("fbo incomplete 0x%x (%dx%d fmt 0x%x)", status, w, h, internal);
    // release zeroes the refused fields, so they are written after it.
    release();
    refusedWidth = w;
    refusedHeight = h;
    refusedFormat = internal;
    return false;
}

bool RenderTarget::ensure(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat) {
    // Sizes below 1 become 1, as in Texture::create, so that the comparison sees the size the
    // texture really has. For example, a 0 x 0 request matches an existing 1 x 1 target.
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    // Filter and wrap are not compared: a per-frame caller only cares about size and format.
    if (fbo != 0 && color.id != 0 && color.width == w && color.height == h &&
        color.internalFormat == internal) {
        return true;
    }
    // fbo is 0 after a refusal, so this matches only the request that create just failed.
    if (fbo == 0 && w == refusedWidth && h == refusedHeight && internal == refusedFormat) {
        return false;
    }
    return create(w, h, internal, linear, repeat);
}

void RenderTarget::bind(GLuint fallbackFbo) const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo != 0 ? fbo : fallbackFbo);
}

void RenderTarget::release() {
    if (fbo != 0) {
        glDeleteFramebuffers(1, &fbo);
    }
    fbo = 0;
    color.release();
    refusedWidth = 0;
    refusedHeight = 0;
    refusedFormat = 0;
}

} // namespace fx
