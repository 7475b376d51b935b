// Windows: a WGL context on a window that is never shown. WGL hands out a modern context only
// through wglCreateContextAttribsARB, which can be looked up only while some context is current,
// so a legacy context is made first and deleted once the 4.1 core context is current.
#include "host/gl_context.h"

#include <GL/glew.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace host {

namespace {

// From WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr const wchar_t* kWindowClassName = L"QorFXHostGLWindow";

bool registerWindowClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // Own device context: the pixel format set on it stays for the window's lifetime.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClassName;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

struct GLContext::Impl {
    HWND window = nullptr;
    HDC deviceContext = nullptr;
    HGLRC context = nullptr;
};

GLContext::GLContext() : impl_(std::make_unique<Impl>()) {}

GLContext::~GLContext() {
    destroy();
}

bool GLContext::create(std::string& error) {
    destroy();
    Impl& s = *impl_;
    if (!registerWindowClass()) {
        error = "cannot register the GL window class";
        return false;
    }
    // Nothing in this file shows the window, so it only carries the device context that WGL needs;
    // its 16x16 size never matters because drawing goes to framebuffers.
    s.window = CreateWindowExW(0, kWindowClassName, L"",
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 16,
                               16, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (s.window == nullptr) {
        error = "cannot create the hidden GL window";
        return false;
    }
    // Because the class has CS_OWNDC, this device context belongs to the window alone and keeps
    // the pixel format that is set just below.
    s.deviceContext = GetDC(s.window);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    // ChoosePixelFormat returns the closest format the driver has, not an exact match, and 0 when
    // none fits; SetPixelFormat can be applied only once per window, which is why create() first
    // destroys any earlier window.
    const int formatIndex = ChoosePixelFormat(s.deviceContext, &format);
    if (formatIndex == 0 || SetPixelFormat(s.deviceContext, formatIndex, &format) != TRUE) {
        error = "no pixel format for OpenGL";
        destroy();
        return false;
    }

    // The legacy context exists only so that wglGetProcAddress can answer; it must be current
    // before the lookup, and it is deleted on every path below.
    HGLRC legacy = wglCreateContext(s.deviceContext);
    if (legacy == nullptr || wglMakeCurrent(s.deviceContext, legacy) != TRUE) {
        if (legacy != nullptr) {
            wglDeleteContext(legacy);
        }
        error = "cannot create a legacy WGL context";
        destroy();
        return false;
    }
    // wglGetProcAddress returns a generic procedure pointer, so it goes through void* before
    // becoming the typed function pointer.
    auto createContextAttribs = reinterpret_cast<CreateContextAttribsFn>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    // Pairs of attribute and value, ending with 0: version 4.1 with the core profile bit.
    const int attribs[] = {
        kWglContextMajorVersion,   4, kWglContextMinorVersion, 1, kWglContextProfileMask,
        kWglContextCoreProfileBit, 0};
    if (createContextAttribs != nullptr) {
        // A null share context means the new context shares no objects with the legacy one, so
        // deleting the legacy context takes nothing from it.
        s.context = createContextAttribs(s.deviceContext, nullptr, attribs);
    }
    // The legacy context is released before it is deleted so that no deleted context is left
    // current on this thread, whether or not the core context was made.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (s.context == nullptr) {
        error = "cannot create a GL 4.1 core context";
        destroy();
        return false;
    }
    if (wglMakeCurrent(s.deviceContext, s.context) != TRUE) {
        error = "cannot make the GL context current";
        destroy();
        return false;
    }
    // loadGLEntryPoints runs only once the core context is current, because entry points are
    // looked up through whichever context is current.
    if (!loadGLEntryPoints()) {
        error = "cannot load GL entry points";
        destroy();
        return false;
    }
    return true;
}

// destroy() releases the context first, then the device context, then the window, which is the
// reverse of creation order. Each handle is set back to null, so a second call does nothing, and
// so do the destructor and the failure paths in create().
void GLContext::destroy() {
    Impl& s = *impl_;
    if (s.context != nullptr) {
        // wglGetCurrentContext reports the current context of the calling thread only, so the
        // context is released from current only when it is current here.
        if (wglGetCurrentContext() == s.context) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(s.context);
        s.context = nullptr;
    }
    if (s.deviceContext != nullptr) {
        ReleaseDC(s.window, s.deviceContext);
        s.deviceContext = nullptr;
    }
    if (s.window != nullptr) {
        DestroyWindow(s.window);
        s.window = nullptr;
    }
}

// Answers for the calling thread only: a context that is current on another thread gives false.
bool GLContext::isCurrent() const {
    return impl_->context != nullptr && wglGetCurrentContext() == impl_->context;
}

} // namespace host
