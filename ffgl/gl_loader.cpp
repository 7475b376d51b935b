#include "ffgl/gl_loader.h"

#include <GL/glew.h>

#include <atomic>

namespace ffgl {

namespace {

std::atomic<GLLoader> gLoader{&loadGLEntryPoints};

bool initialiseGlew() {
    const GLenum result = glewInit();
#if !defined(_WIN32)
    // Debian's GLEW is a GLX build: under an EGL host it loads every entry point and then
    // reports that it found no GLX display. The entry points are all we need.
    if (result == GLEW_ERROR_NO_GLX_DISPLAY) {
        return GLEW_VERSION_4_1 != GL_FALSE;
    }
#endif
    return result == GLEW_OK;
}

} // namespace

bool loadGLEntryPoints() {
    static const bool loaded = initialiseGlew();
    return loaded;
}

void setGLLoader(GLLoader loader) {
    gLoader.store(loader != nullptr ? loader : &loadGLEntryPoints);
}

GLLoader glLoader() {
    return gLoader.load();
}

} // namespace ffgl
