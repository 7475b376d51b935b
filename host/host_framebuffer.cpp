/*
 * Owns one framebuffer object with one RGBA8 colour texture, where the host's output is drawn and
 * read back. create() must run before anything else, and every call needs the host's context
 * current. create() and release() pair up: create() releases first, and on failure it releases
 * again, so the object always ends up either complete and bound or empty with all fields set to 0.
 */
#include "host/host_framebuffer.h"

#include <GL/glew.h>

#include <cstdio>

namespace host {

bool HostFramebuffer::create(int width, int height, std::string& error) {
    release();
    // A size of zero or less becomes 1, so create(0, 480) makes a 1x480 framebuffer rather than an
    // empty texture.
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The texture is unbound again so that no binding is left on the active unit, which the state
    // check requires.
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char text[96];
        std::snprintf(text, sizeof text, "host framebuffer %dx%d incomplete: 0x%x", width_, height_,
                      status);
        error = text;
        release();
        return false;
    }
    // On success the framebuffer stays bound with a full-size viewport, ready for drawing.
    bind();
    return true;
}

void HostFramebuffer::release() {
    if (fbo_ != 0) {
        // Binding framebuffer 0 before the delete leaves the default framebuffer bound in every
        // case.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        fbo_ = 0;
    }
    if (texture_ != 0) {
        glDeleteTextures(1, &texture_);
        texture_ = 0;
    }
    width_ = 0;
    height_ = 0;
}

void HostFramebuffer::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
}

void HostFramebuffer::clear(float r, float g, float b, float a) const {
    bind();
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour goes back to GL's default of all zeros, so a clear does not leak its colour
    // into later state.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

Image HostFramebuffer::read() const {
    Image image;
    readInto(image);
    return image;
}

void HostFramebuffer::readInto(Image& image) const {
    // The image is reallocated only when its size differs, so reading the same framebuffer every
    // frame reuses one buffer.
    if (image.width != width_ || image.height != height_) {
        image = Image(width_, height_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    // Pack alignment goes back to 4, the value the host state check expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

} // namespace host
