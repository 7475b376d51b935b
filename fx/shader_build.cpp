#include "fx/shader_build.h"

#include "fx/shader_text.h"

namespace fx {

std::string buildFragmentShader(const char* body) {
    std::string text(kVersionLine);
    text += kPrelude;
    text += body;
    return text;
}

std::string buildEffectShader(const char* body) {
    std::string text(kVersionLine);
    text += kPrelude;
    text += kEffectHeader;
    text += body;
    text += kEffectMain;
    return text;
}

bool linkPass(Program& program, const char* body, const char* name,
              std::initializer_list<const char*> uniforms) {
    const std::string fragment = buildFragmentShader(body);
    if (!program.link(kFullscreenVS, fragment.c_str(), name)) {
        return false;
    }
    for (const char* uniform : uniforms) {
        program.uniform(uniform);
    }
    return true;
}

bool linkEffect(Program& program, const char* body, const char* name) {
    const std::string fragment = buildEffectShader(body);
    return program.link(kFullscreenVS, fragment.c_str(), name);
}

} // namespace fx
