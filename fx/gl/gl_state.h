// The context's state between our passes and the host's. Host GL thread, context current, for
// every function.
#pragma once

#include "fx/gl/gl.h"

namespace fx {

// Leaves the context in the default state hosts expect (framebuffer and viewport untouched).
void resetGLState();
// Reads glGetError until it is clear (at most 16 times); returns the last value read.
GLenum drainGLErrors();

} // namespace fx
