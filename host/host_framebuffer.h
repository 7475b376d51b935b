// The framebuffer a host hands its plug-in to draw into: an FBO with one RGBA8 colour texture
// of the output size. Must be created, used and released with the host's context current.
#pragma once

#include "ffgl/ffgl_types.h"
#include "host/image.h"

namespace host {

class HostFramebuffer {
public:
    HostFramebuffer() = default;
    ~HostFramebuffer() = default; // no GL here: call release() with the context current
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;

    bool create(int width, int height, std::string& error);
    void release();

    // Binds it for drawing and reading and sets the viewport to the whole framebuffer.
    void bind() const;
    void clear(float r, float g, float b, float a) const; // binds, clears
    // Reads the whole framebuffer back, bottom row first. readInto reuses the image's storage.
    Image read() const;
    void readInto(Image& image) const;

    FFGLuint fbo() const { return fbo_; }
    FFGLuint texture() const { return texture_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    FFGLuint fbo_ = 0;
    FFGLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace host
