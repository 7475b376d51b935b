// The test process's one seam into GL calls. GLEW's entry points are process-wide pointers (on
// Linux a dlopen'ed plug-in shares the system's libGLEW with the test), so wrapping them sees
// every caller. The GL 1.1 texture functions are plain exports of libOpenGL, not GLEW pointers:
// this library defines glGenTextures, glDeleteTextures, glTexImage2D and glTexSubImage2D in the
// executable instead, which the executable's own code links to and a dlopen'ed plug-in binds to
// when the executable exports its symbols (ENABLE_EXPORTS). Linux only.
//
// While a GLCallCounter lives its wrappers count calls and the object names made and deleted,
// and can change what some calls answer (a driver quirk, a refused framebuffer, a failed map or
// texture allocation, a fence that has or has not signalled). Counters nest:
// each counts from its own construction. GLEW's initialisation rewrites its pointers, so make a
// counter only after the plug-in has initialised GLEW (its first instantiation). The wrappers
// allocate nothing, so allocation-failure tests can run under them. One thread at a time makes
// and destroys counters; the counts themselves may come from any thread.
#pragma once

#include "fx/gl/gl.h"

#include <cstdint>

namespace gltest {

enum class GLObjectKind {
    Texture,
    Shader,
    Program,
    Buffer,
    Framebuffer,
    Renderbuffer,
    VertexArray,
    Sync,
};
constexpr int kGLObjectKinds = 8;

class GLCallCounter {
public:
    GLCallCounter();
    ~GLCallCounter(); // the last counter alive puts the real entry points back
    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    // Calls since construction, names of 0 included.
    int uniformLocationQueries() const;
    int createdShaders() const;
    int deletedShaders() const;
    int createdPrograms() const;
    int deletedPrograms() const;
    int deletedFramebuffers() const;
    int deletedVertexArrays() const;
    int textureUploads() const; // glTexSubImage2D
    // glClientWaitSync with a timeout or a flush, and glWaitSync: calls that can block.
    int waitingCalls() const;
    int failedCalls() const; // calls made to fail by failBufferMaps and failTextureImages
    int fenceSyncs() const;  // glFenceSync

    // Objects of a kind created minus deleted since construction, by anyone in the process.
    // Names of 0 are skipped by GL's delete functions, so they are not counted either.
    int64_t liveObjects(GLObjectKind kind) const;

    // While this counter lives, glGetUniformLocation answers -1 for this name (a driver that
    // knows an array only under its bare name). At most 63 characters.
    void hideUniform(const char* name);
    // While this counter lives, glCheckFramebufferStatus answers this status (0: the driver's).
    void refuseFramebuffers(GLenum status);
    // While this counter lives, glMapBufferRange fails as a driver's does: GL_INVALID_OPERATION
    // raised, nothing mapped.
    void failBufferMaps();
    // While this counter lives, glTexImage2D fails for this internal format and size:
    // GL_INVALID_VALUE raised, the texture gets no storage.
    void failTextureImages(GLenum internalFormat, int32_t width, int32_t height);
    // While this counter lives, glClientWaitSync answers this for the fence without asking the
    // driver (GL_TIMEOUT_EXPIRED: not signalled yet, GL_ALREADY_SIGNALED: done); 0 asks the
    // driver again. At most 8 fences at a time.
    void answerFence(GLsync fence, GLenum answer);
    // The same for every fence without an answer of its own.
    void answerEveryFence(GLenum answer);

    static constexpr int kCountedCalls = 11; // the calls counted above

private:
    int64_t start_[kGLObjectKinds];
    int64_t callStart_[kCountedCalls];
    bool hides_ = false;
    bool refuses_ = false;
    bool fails_ = false;
    bool answers_ = false;
};

} // namespace gltest
