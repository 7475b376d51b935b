// Shader assembly: the shared GLSL texts around a pass's own body, and the linking of the result
// with the full-screen vertex shader.
#pragma once

#include "fx/effect_info.h"
#include "fx/gl/program.h"

#include <initializer_list>
#include <string>

namespace fx {

// Version line + prelude + body: for passes that declare their own inputs and outputs.
std::string buildFragmentShader(const char* body);
// Version line + prelude + effect header + body + effect main: body defines vec4 effect( vec2 ).
std::string buildEffectShader(const char* body);

// Any thread. One line "#define p<Name> uP[ i ]" per parameter of info, in table order, for an
// effect that puts them in front of the body it hands over and reads its values by name. The
// name is the parameter's letters and digits, each word starting upper case ("Colour Red" gives
// pColourRed).
std::string parameterNames(const EffectInfo& info);

// Host GL thread. Links a pass whose body declares its own inputs (buildFragmentShader) and looks
// its uniforms up at once, so that frames neither query GL nor grow the cache. A failure is
// logged under name by the link.
bool linkPass(Program& program, const char* body, const char* name,
              std::initializer_list<const char*> uniforms);
// Host GL thread. Links an effect pass (buildEffectShader); its frame uniforms are looked up by
// the first Program::bindFrame.
bool linkEffect(Program& program, const char* body, const char* name);

} // namespace fx
