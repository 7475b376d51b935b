// A GL 4.1 core context without a visible window, current on the creating thread: EGL surfaceless
// on Linux, a hidden-window WGL context on Windows. The host draws only into framebuffers.
#pragma once

#include <memory>
#include <string>

namespace host {

class GLContext {
public:
    GLContext();
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Creates the context, makes it current and loads the host's own GL entry points.
    bool create(std::string& error);
    void destroy();
    bool isCurrent() const;
    std::string renderer() const; // GL_RENDERER and GL_VERSION, for logs

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Loads the host's own GL 4.1 entry points with GLEW; the new context must be current.
bool loadGLEntryPoints();

} // namespace host
