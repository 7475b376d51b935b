/*
 * Puts the context back to the default state the host expects after our passes, and empties the GL
 * error queue so that later checks see only their own errors.
 */
#include "fx/gl/gl_state.h"

namespace fx {

void resetGLState() {
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Units 7 down to 0, so that unit 0 is the active one at the end.
    for (GLenum unit = 8; unit-- > 0;) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    // Blending is off, and its equation and function are reset to the GL defaults (add; one,
    // zero), so the source simply replaces the destination.
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

GLenum drainGLErrors() {
    GLenum error = GL_NO_ERROR;
    // The cap ends the loop on a context that never reports GL_NO_ERROR; the value returned then
    // is the sixteenth error read.
    for (int i = 0; i < 16; ++i) {
        error = glGetError();
        if (error == GL_NO_ERROR) {
            break;
        }
    }
    return error;
}

} // namespace fx
