#pragma once

#include <string>

namespace fx {

// Version line + prelude + body: for passes that declare their own inputs and outputs.
std::string buildFragmentShader(const char* body);
// Version line + prelude + effect header + body + effect main: body defines vec4 effect( vec2 ).
std::string buildEffectShader(const char* body);

} // namespace fx
