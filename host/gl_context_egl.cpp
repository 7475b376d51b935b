// Linux: an EGL surfaceless context on Mesa. No X server is needed; the host draws only into
// framebuffers of its own.
#include "host/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace host {

// Both handles hold their EGL_NO_ values until create gets that far, and destroy uses them to
// decide what to undo.
struct GLContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

GLContext::GLContext() : impl_(std::make_unique<Impl>()) {}

GLContext::~GLContext() {
    destroy();
}

namespace {

// Prefers Mesa's surfaceless platform through the extension entry point. It falls back to EGL's
// default display when the extension or platform is missing.
EGLDisplay surfacelessDisplay() {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr) {
        EGLDisplay display =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY) {
            return display;
        }
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// Every context of the process shares one EGL display, and eglTerminate ends it for all of them:
// only the last context to go terminates it.
std::mutex gDisplayMutex;
// Counts successful acquireDisplay calls not yet released; it is read and changed only under
// gDisplayMutex.
int gDisplayUsers = 0;

bool acquireDisplay(EGLDisplay display) {
    const std::lock_guard<std::mutex> lock(gDisplayMutex);
    // eglInitialize on a display that is already initialised succeeds, so each context initialises
    // the display and counts itself.
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        return false;
    }
    ++gDisplayUsers;
    return true;
}

void releaseDisplay(EGLDisplay display) {
    const std::lock_guard<std::mutex> lock(gDisplayMutex);
    // Called only from destroy, which runs this only for a context that acquired the display, so
    // the count never goes below zero.
    if (--gDisplayUsers == 0) {
        eglTerminate(display);
    }
}

} // namespace

bool GLContext::create(std::string& error) {
    // Any earlier context is undone first, so calling create again replaces it.
    destroy();
    Impl& s = *impl_;
    s.display = surfacelessDisplay();
    if (s.display == EGL_NO_DISPLAY || !acquireDisplay(s.display)) {
        error = "cannot open an EGL display";
        // Reset so that destroy does not release a display that was never acquired.
        s.display = EGL_NO_DISPLAY;
        return false;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        error = "EGL has no desktop OpenGL";
        // From here on the display is held, so every failure goes through destroy to release it.
        destroy();
        return false;
    }
    // Surface type 0: the context renders only into framebuffers, never to a window.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // One matching config is enough; a count of 0 means there is no desktop GL config.
    if (eglChooseConfig(s.display, configAttribs, &config, 1, &configCount) != EGL_TRUE ||
        configCount < 1) {
        error = "no EGL config for desktop OpenGL";
        destroy();
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     1,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (s.context == EGL_NO_CONTEXT) {
        error = "cannot create a GL 4.1 core context";
        destroy();
        return false;
    }
    if (eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context) != EGL_TRUE) {
        error = "cannot make the GL context current";
        destroy();
        return false;
    }
    if (!loadGLEntryPoints()) {
        error = "cannot load GL entry points";
        destroy();
        return false;
    }
    return true;
}

void GLContext::destroy() {
    Impl& s = *impl_;
    // A set display means acquireDisplay succeeded, and a context is created only after that.
    if (s.display == EGL_NO_DISPLAY) {
        return;
    }
    if (s.context != EGL_NO_CONTEXT) {
        // Another context of this thread stays current.
        if (eglGetCurrentContext() == s.context) {
            eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        // EGL defers destroying a current context, which is why the context is unbound first.
        eglDestroyContext(s.display, s.context);
    }
    releaseDisplay(s.display);
    s.context = EGL_NO_CONTEXT;
    s.display = EGL_NO_DISPLAY;
}

bool GLContext::isCurrent() const {
    // False before create, after destroy, or when another context is current on this thread.
    return impl_->context != EGL_NO_CONTEXT && eglGetCurrentContext() == impl_->context;
}

} // namespace host
