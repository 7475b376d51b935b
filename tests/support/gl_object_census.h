// Counts the GL objects that exist because someone in this process created them and has not
// deleted them yet: textures, shaders, programs, buffers, framebuffers, renderbuffers, vertex
// arrays and sync objects. A view over the process's GL call counter (gl_call_counter.h),
// so the same rules apply: Linux only, the executable exports its symbols, and a census starts
// only after the plug-in has initialised GLEW (its first instantiation). Allocates nothing while
// counting, so allocation-failure tests can run under it.
//
// The census counts every caller, the host included: compare the counts at two moments at
// which the host holds the same objects.
#pragma once

#include "tests/support/gl_call_counter.h"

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
    // Created minus deleted since construction.
    GLObjectCounts live() const;

private:
    gltest::GLCallCounter calls_;
};

} // namespace census
