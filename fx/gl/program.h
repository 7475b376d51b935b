// A linked program with a cache of uniform locations and setters by uniform name. Host GL thread,
// context current, for every member.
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

    // Set a uniform of the program in use; a name the program lacks is skipped.
    void setInt(const char* name, int32_t value);
    void setFloat(const char* name, float value);
    void setVec2(const char* name, float x, float y);
    void setVec3(const char* name, const float v[3]);
    void setVec4(const char* name, const float v[4]);
    // count floats into the array `name`, found as "name[0]" or, on drivers that answer only to
    // it, the bare name.
    void setFloatArray(const char* name, const float* values, int32_t count);

    // Uses the program and sets every frame uniform (fx/frame_uniforms.h) from the frame record.
    void bindFrame(const Frame& frame, int32_t paramCount);
};

} // namespace fx
