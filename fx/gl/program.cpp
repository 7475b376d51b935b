#include "fx/gl/program.h"

#include "fx/gl/shader.h"
#include "plugin/log.h"

#include <cstdio>
#include <cstring>

namespace fx {

bool Program::link(const char* vertexSource, const char* fragmentSource, const char* name) {
    // A failed link leaves the program empty, never the previous one.
    release();
    // Both stages are compiled even when the first fails, so every error reaches the log.
    GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource, name);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragmentSource, name);
    if (vs == 0 || fs == 0) {
        if (vs != 0) {
            glDeleteShader(vs);
        }
        if (fs != 0) {
            glDeleteShader(fs);
        }
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // The stages stay attached, and alive, until the program is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        char info[4096] = {};
        glGetProgramInfoLog(program, sizeof(info) - 1, nullptr, info);
        log("program '%s' link failed: %s", name, info);
        glDeleteProgram(program);
        id = 0;
        return false;
    }
    id = program;
    cache.clear();
    return true;
}

void Program::release() {
    if (id != 0) {
        glDeleteProgram(id);
    }
    id = 0;
    cache.clear();
}

int32_t Program::uniform(const char* name) {
    // Compared by length and bytes, so a cache hit builds no string.
    const size_t length = std::strlen(name);
    for (const CachedUniform& entry : cache) {
        if (entry.name.size() == length && std::memcmp(entry.name.data(), name, length) == 0) {
            return entry.location;
        }
    }
    // Misses are cached too: a name the compiler dropped costs one query per link.
    const int32_t location = id != 0 ? glGetUniformLocation(id, name) : -1;
    cache.push_back(CachedUniform{std::string(name, length), location});
    return location;
}

void Program::setInt(const char* name, int32_t value) {
    if (const int32_t location = uniform(name); location >= 0) {
        glUniform1i(location, value);
    }
}

void Program::setFloat(const char* name, float value) {
    if (const int32_t location = uniform(name); location >= 0) {
        glUniform1f(location, value);
    }
}

void Program::setVec2(const char* name, float x, float y) {
    if (const int32_t location = uniform(name); location >= 0) {
        glUniform2f(location, x, y);
    }
}

void Program::setVec3(const char* name, const float v[3]) {
    if (const int32_t location = uniform(name); location >= 0) {
        glUniform3f(location, v[0], v[1], v[2]);
    }
}

void Program::setVec4(const char* name, const float v[4]) {
    if (const int32_t location = uniform(name); location >= 0) {
        glUniform4f(location, v[0], v[1], v[2], v[3]);
    }
}

void Program::setFloatArray(const char* name, const float* values, int32_t count) {
    // On the stack: the per-frame path allocates nothing once the cache holds the name.
    char element[64];
    std::snprintf(element, sizeof(element), "%s[0]", name);
    int32_t location = uniform(element);
    if (location < 0) {
        location = uniform(name);
    }
    if (location >= 0) {
        glUniform1fv(location, count, values);
    }
}

} // namespace fx
