// Counts the GL objects that exist because someone in this process created them and has not
// deleted them yet: textures, shaders, programs, buffers, framebuffers, renderbuffers, vertex
// arrays and sync objects. It wraps GLEW's shared function pointers (the test and a dlopen'ed
// plug-in share Debian's libGLEW) and, for the GL 1.1 texture functions that are plain exports
// of libOpenGL, defines those two functions in the test executable, which a dlopen'ed plug-in
// binds to as well (the executable must export its symbols). Linux only.
//
// The census counts every caller, the host included: compare the counts at two moments at
// which the host holds the same objects.
#pragma once

#include <cstdint>
#include <string>

namespace census {

struct GLObjectCounts {
    int64_t textures = 0;
    int64_t shaders = 0;
    int64_t programs = 0;
    int64_t buffers = 0;
    int64_t framebuffers = 0;
    int64_t renderbuffers = 0;
    int64_t vertexArrays = 0;
    int64_t syncs = 0;

    bool operator==(const GLObjectCounts&) const = default;
};

// "textures 2, programs 1" for the kinds that differ from zero; "none" when all are zero.
std::string describe(const GLObjectCounts& counts);

class GLObjectCensus {
public:
    // Installs the wrappers. GLEW's initialisation rewrites its pointers: start the census only
    // after the plug-in has initialised GLEW (its first instantiation). Allocates nothing while
    // counting, so allocation-failure tests can run under it.
    GLObjectCensus();
    ~GLObjectCensus(); // puts the real entry points back
    GLObjectCensus(const GLObjectCensus&) = delete;
    GLObjectCensus& operator=(const GLObjectCensus&) = delete;

    // Created minus deleted since construction.
    GLObjectCounts live() const;
};

} // namespace census
