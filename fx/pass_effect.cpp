/*
 * Runs one full-screen pass per frame. initGL readies the triangle, links the effect shader and
 * only then calls onInitGL, so the hook sees a linked program. render binds the host framebuffer,
 * sets the viewport and the frame uniforms, then the subclass's uniforms, then draws. deinitGL
 * calls the hook first and then releases the program and the triangle.
 */
#include "fx/pass_effect.h"

#include "fx/shader_build.h"

namespace fx {

PassEffect::PassEffect(const EffectInfo& effectInfo, const char* effectBody)
    : info(effectInfo), body(effectBody) {}

bool PassEffect::initGL() {
    if (!triangle.ensure()) {
        return false;
    }
    // The link has logged why under the effect's name.
    if (!linkEffect(program, body, info.name)) {
        return false;
    }
    return onInitGL();
}

void PassEffect::deinitGL() {
    onDeinitGL();
    program.release();
    triangle.release();
}

void PassEffect::render(const Frame& frame) {
    preRender(frame);
    glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFbo);
    glViewport(0, 0, frame.width, frame.height);
    // The pass replaces colour and alpha of every pixel.
    glDisable(GL_BLEND);
    // The shared frame uniforms go in before setUniforms, so the subclass sets its own uniforms
    // with this program already in use.
    program.bindFrame(frame, info.paramCount);
    setUniforms(frame, program);
    triangle.draw();
}

bool PassEffect::wantsSubject(const float*) {
    return true;
}

void PassEffect::resume() {}

bool PassEffect::onInitGL() {
    return true;
}

void PassEffect::onDeinitGL() {}

void PassEffect::preRender(const Frame&) {}

void PassEffect::setUniforms(const Frame&, Program&) {}

} // namespace fx
