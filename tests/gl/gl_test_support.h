// What the GL test executables share: one context per process, the log lines the library sent,
// GL entry-point counters and float readbacks.
#pragma once

#include "fx/gl/gl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gltest {

// Log lines received since the last call, oldest first.
std::vector<std::string> takeLogLines();

// Counts calls through GLEW's function pointers while alive; restores them on destruction.
class GLCallCounter {
public:
    GLCallCounter();
    ~GLCallCounter();
    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    int uniformLocationQueries() const;
    int createdShaders() const;
    int deletedShaders() const;
    int createdPrograms() const;
    int deletedPrograms() const;
    int deletedFramebuffers() const;
    int deletedVertexArrays() const;
    // When set, glGetUniformLocation answers -1 for this name (a driver that knows an array only
    // under its bare name).
    void hideUniform(const char* name);
};

// Reads a rectangle of the bound read framebuffer as RGBA floats, bottom row first.
std::vector<float> readRGBA(int x, int y, int w, int h);

} // namespace gltest
