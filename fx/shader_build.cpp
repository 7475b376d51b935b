/*
 * Builds fragment shaders by concatenating the shared texts from shader_text with a pass's body,
 * and links each one against kFullscreenVS. parameterNames turns parameter names into #define
 * aliases for the uP slots, for bodies that read their values by name.
 */
#include "fx/shader_build.h"

#include "fx/shader_text.h"

#include <cctype>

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

std::string parameterNames(const EffectInfo& info) {
    std::string text;
    for (int32_t i = 0; i < info.paramCount; ++i) {
        text += "#define p";
        bool wordStart = true;
        for (const char* c = info.params[i].name; *c != '\0'; ++c) {
            // isalnum and toupper need a value that fits in unsigned char, so a negative char (a
            // byte above 127) is converted first.
            const unsigned char ch = static_cast<unsigned char>(*c);
            if (std::isalnum(ch) == 0) {
                // A character that is not a letter or digit is dropped and only marks the next
                // kept one as a word start, so "2nd pass" gives p2ndPass; toupper leaves the
                // leading digit unchanged.
                wordStart = true;
                continue;
            }
            text += wordStart ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
            wordStart = false;
        }
        text += " uP[ " + std::to_string(i) + " ]\n";
    }
    return text;
}

bool linkPass(Program& program, const char* body, const char* name,
              std::initializer_list<const char*> uniforms) {
    const std::string fragment = buildFragmentShader(body);
    if (!program.link(kFullscreenVS, fragment.c_str(), name)) {
        return false;
    }
    // Each name is looked up once here; the loop does not check whether a name exists in the
    // linked program.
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
