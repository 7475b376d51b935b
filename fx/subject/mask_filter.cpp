/*
 * Alternates between two R16F targets. Each apply draws into the target it did not write last
 * time, reads the other as uPrev only when history may be kept, and then flips last_. Uniform
 * names are looked up at link time. A refused allocation keeps apply returning 0 until releaseGL
 * clears refused_.
 */
#include "fx/subject/mask_filter.h"

#include "fx/shader_build.h"
#include "fx/subject/motion_shaders.h"

namespace fx {

// host GL thread
bool MaskFilter::initGL() {
    // Relinking drops any history, so the first apply after it never blends with old target
    // contents.
    hasLast_ = false;
    const std::string body = subjectMotionFilterBody();
    return linkPass(program_, body.c_str(), "subject-motion-filter",
                    {"uNet", "uFlow", "uResidual", "uPrev", "uWarp", "uMoveMask", "uKeep",
                     "uResultStep", "uPixels"});
}

// host GL thread
uint32_t MaskFilter::apply(uint32_t netMask, int32_t w, int32_t h, uint32_t flow, uint32_t residual,
                           bool moveMask, float resultStep, bool keep,
                           const ScreenTriangle& triangle, uint32_t hostFbo) {
    if (refused_ || program_.id == 0) {
        return 0;
    }
    // last_ is 0 or 1, so this picks the other target: after writing target 0, the next apply
    // writes target 1.
    const int next = 1 - last_;
    const RenderTarget& previous = targets_[last_];
    // If the size changed, history is dropped instead of sampling a mask of other dimensions.
    const bool sameSize = previous.color.width == w && previous.color.height == h;
    if (!targets_[next].ensure(w, h, GL_R16F, true, false)) {
        refused_ = true;
        return 0;
    }
    const bool keepLast = keep && hasLast_ && sameSize;
    targets_[next].bind(hostFbo);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    glUseProgram(program_.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, netMask);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, flow);
    glActiveTexture(GL_TEXTURE2);
    // Without kept history, unit 2 gets no texture and uKeep is set to 0.
    glBindTexture(GL_TEXTURE_2D, keepLast ? previous.color.id : 0);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, residual);
    program_.setInt("uNet", 0);
    program_.setInt("uFlow", 1);
    program_.setInt("uPrev", 2);
    program_.setInt("uResidual", 3);
    // uWarp follows whether a flow texture was given, independently of moveMask.
    program_.setInt("uWarp", flow != 0 ? 1 : 0);
    program_.setInt("uMoveMask", moveMask ? 1 : 0);
    program_.setInt("uKeep", keepLast ? 1 : 0);
    program_.setFloat("uResultStep", resultStep);
    program_.setVec2("uPixels", static_cast<float>(w), static_cast<float>(h));
    triangle.draw();
    // Units are cleared from 3 down to 0, so unit 0 is left active.
    for (int unit = 3; unit >= 0; --unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    last_ = next;
    // Set only after a draw, so the next apply may keep this output.
    hasLast_ = true;
    return targets_[next].color.id;
}

// host GL thread
void MaskFilter::releaseGL() {
    for (RenderTarget& target : targets_) {
        target.release();
    }
    program_.release();
    hasLast_ = false;
    // Clearing refused_ lets a later initGL and apply try to allocate again.
    refused_ = false;
}

} // namespace fx
