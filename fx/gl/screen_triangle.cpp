#include "fx/gl/screen_triangle.h"

namespace fx {

bool ScreenTriangle::ensure() {
    if (vao == 0) {
        glGenVertexArrays(1, &vao);
    }
    return vao != 0;
}

void ScreenTriangle::draw() const {
    // The vertex shader makes the three corners from gl_VertexID; no attributes are read.
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
}

void ScreenTriangle::release() {
    if (vao != 0) {
        glDeleteVertexArrays(1, &vao);
    }
    vao = 0;
}

} // namespace fx
