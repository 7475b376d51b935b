// Creates the host's WGL context the way every Windows test does and checks that it is a real
// 4.1 (or later) core profile context with working framebuffers: under Wine this runs on Mesa
// through GLX on Xvfb.
#include "host/gl_context.h"

#include <GL/glew.h>

#include <cstdio>
#include <string>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "wgl_context_smoke: %s\n", what);
    return 1;
}

} // namespace

int main() {
    host::GLContext context;
    std::string error;
    if (!context.create(error)) {
        std::fprintf(stderr, "wgl_context_smoke: %s\n", error.c_str());
        return 1;
    }
    std::printf("GL: %s\n", context.renderer().c_str());
    if (!context.isCurrent()) {
        return fail("context not current after create");
    }

    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    if (major * 10 + minor < 41) {
        return fail("context older than GL 4.1");
    }
    if ((profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) {
        return fail("context is not a core profile");
    }

    // A framebuffer cleared to a known colour reads back exactly: the context renders.
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, 4, 4);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    if (!complete) {
        return fail("framebuffer incomplete");
    }
    if (pixel[0] != 255 || pixel[1] < 127 || pixel[1] > 128 || pixel[2] != 0 || pixel[3] != 255) {
        return fail("cleared framebuffer reads back wrong");
    }
    if (glGetError() != GL_NO_ERROR) {
        return fail("GL error");
    }

    context.destroy();
    if (context.isCurrent()) {
        return fail("context still current after destroy");
    }
    // A second context in the same process: the window class is registered only once.
    if (!context.create(error)) {
        std::fprintf(stderr, "wgl_context_smoke: second create: %s\n", error.c_str());
        return 1;
    }
    std::printf("wgl_context_smoke: ok\n");
    return 0;
}
