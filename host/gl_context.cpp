// The platform-independent part of the host's context; creation lives in gl_context_egl.cpp and
// gl_context_wgl.cpp.
#include "host/gl_context.h"

#include <GL/glew.h>

namespace host {

bool loadGLEntryPoints() {
    const GLenum result = glewInit();
    if (result == GLEW_OK) {
        return GLEW_VERSION_4_1;
    }
    // Debian's GLEW is a GLX build: under EGL it loads every entry point and then reports that it
    // found no GLX display. The entry points are what the host needs.
    return result == GLEW_ERROR_NO_GLX_DISPLAY && GLEW_VERSION_4_1;
}

std::string GLContext::renderer() const {
    if (!isCurrent()) {
        return {};
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(renderer != nullptr ? renderer : "?") + ", " +
           (version != nullptr ? version : "?");
}

} // namespace host
