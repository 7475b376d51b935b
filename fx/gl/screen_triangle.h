// The full-screen triangle's vertex array. Host GL thread, context current, for every member.
#pragma once

#include "fx/gl/gl.h"

namespace fx {

// The empty vertex array that a core context needs for the attribute-less full-screen triangle.
struct ScreenTriangle {
    GLuint vao = 0;

    bool ensure();
    void draw() const;
    void release();
};

} // namespace fx
