// A linked program with a cache of uniform locations.
#pragma once

#include "fx/gl/gl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

struct Frame;

class Program {
public:
    struct CachedUniform {
        std::string name;
        int32_t location = -1;
    };

    GLuint id = 0;
    std::vector<CachedUniform> cache;

    bool link(const char* vertexSource, const char* fragmentSource, const char* name);
    void release();
    // Location of a uniform, -1 when the program lacks it; one GL query per name and link.
    int32_t uniform(const char* name);
    // Uses the program and sets every shared effect uniform from the frame record.
    void bindFrame(const Frame& frame, int32_t paramCount);
};

} // namespace fx
