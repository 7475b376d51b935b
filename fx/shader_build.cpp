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

} // namespace fx
