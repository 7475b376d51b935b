// One compiled shader stage. Host GL thread, context current.
#pragma once

#include "fx/gl/gl.h"

namespace fx {

// Compiles one stage; logs and returns 0 on failure. name is the program name for the message.
GLuint compileShader(GLenum type, const char* source, const char* name);

} // namespace fx
