#include "fx/gl/shader.h"

#include "plugin/log.h"

namespace fx {

GLuint compileShader(GLenum type, const char* source, const char* name) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    // Starts at 0 so that a query the driver refuses counts as a failure.
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != 0) {
        return shader;
    }
    char info[4096] = {};
    glGetShaderInfoLog(shader, sizeof(info) - 1, nullptr, info);
    log("shader '%s' (%s) failed: %s", name, type == GL_VERTEX_SHADER ? "vs" : "fs", info);
    glDeleteShader(shader);
    return 0;
}

} // namespace fx
