/*
 * While on, each capture's input is copied into an RGBA8 target of its own, keyed by serial, and
 * handed back only at the exact requested size. SerialTargets holds the lifetimes: drop() and
 * shown() free one capture or the older ones, while setOn(false) and releaseGL() free them all.
 */
#include "fx/subject/picture_delay.h"

#include "fx/shader_build.h"
#include "fx/subject/subject_shaders.h"

namespace fx {

// host GL thread
bool PictureDelay::initGL() {
    return linkPass(copyProgram_, kSubjectCopyBody, "subject-picture-copy", {"uIn", "uMax"});
}

// host GL thread
void PictureDelay::setOn(bool on) {
    if (!on) {
        pictures_.release();
    }
    on_ = on;
}

// host GL thread
void PictureDelay::store(uint64_t serial, uint32_t inputTexture, const float uvMax[2], int32_t w,
                         int32_t h, uint64_t shown, const ScreenTriangle& triangle,
                         uint32_t hostFbo) {
    // An id of 0 means the copy pass is not linked, whether before initGL(), after it failed, or
    // after releaseGL().
    if (!on_ || copyProgram_.id == 0) {
        return;
    }
    RenderTarget* target = pictures_.acquire(serial, w, h, GL_RGBA8, shown);
    if (target == nullptr) {
        return; // refused: this capture's mask is shown over no delayed picture
    }
    target->bind(hostFbo);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    glUseProgram(copyProgram_.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    copyProgram_.setInt("uIn", 0);
    copyProgram_.setVec2("uMax", uvMax[0], uvMax[1]);
    triangle.draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
}

// host GL thread
uint32_t PictureDelay::picture(uint64_t serial, int32_t w, int32_t h) const {
    const RenderTarget* target = on_ ? pictures_.find(serial) : nullptr;
    // A frame resized since the capture gets 0 rather than a stretched picture.
    if (target == nullptr || target->color.width != w || target->color.height != h) {
        return 0;
    }
    return target->color.id;
}

// host GL thread
void PictureDelay::releaseGL() {
    pictures_.release();
    copyProgram_.release();
}

} // namespace fx
