// The platform-independent part of the host's context; creation lives in gl_context_egl.cpp and
// gl_context_wgl.cpp.
#include "host/gl_context.h"

#include <GL/glew.h>

namespace host {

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
