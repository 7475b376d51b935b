/*
 * Estimates motion between two captures on the GPU. storeLuma draws each capture into a half-size
 * R8 luma image, kept in a pool under its serial. estimate takes two such images of equal size and
 * builds a halving pyramid for each. It then runs the motion pass from the coarsest level to the
 * finest, feeding each level the coarser flow. Finally it reduces the finest flow to a 1 x 1
 * residual. Any allocation failure in estimate sets refused_, which lasts until releaseGL.
 */
#include "fx/subject/motion_field.h"

#include "fx/shader_build.h"
#include "fx/subject/motion_shaders.h"

#include <algorithm>

namespace fx {

namespace {

// Leaves the given unit active afterwards.
void bindTexture(int unit, GLuint texture) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

} // namespace

// host GL thread
bool MotionField::initGL() {
    // && stops at the first failed link, so later programs stay unlinked.
    return linkPass(lumaProgram_, kSubjectLumaBody, "subject-luma", {"uIn"}) &&
           linkPass(halfProgram_, kSubjectHalfBody, "subject-half", {"uIn"}) &&
           linkPass(motionProgram_, kSubjectMotionBody, "subject-motion",
                    {"uCur", "uOld", "uCoarse", "uHasCoarse"}) &&
           linkPass(residualProgram_, kSubjectResidualBody, "subject-residual", {"uFlow"});
}

// host GL thread
void MotionField::storeLuma(uint64_t serial, uint32_t analysisTexture, int32_t w, int32_t h,
                            uint64_t keep, const ScreenTriangle& triangle, uint32_t hostFbo) {
    if (refused() || lumaProgram_.id == 0) {
        return;
    }
    // Halves the size, keeping at least 1 per side: 257 x 1 gives 128 x 1.
    const int32_t lw = std::max(1, w / 2);
    const int32_t lh = std::max(1, h / 2);
    // The whole pool at once: an instance holds as many targets however its captures overlap.
    if (!lumas_.prepare(lw, lh, GL_R8)) {
        return;
    }
    RenderTarget* target = lumas_.acquire(serial, lw, lh, GL_R8, keep);
    if (target == nullptr) {
        return;
    }
    target->bind(hostFbo);
    glViewport(0, 0, lw, lh);
    glDisable(GL_BLEND);
    glUseProgram(lumaProgram_.id);
    bindTexture(0, analysisTexture);
    lumaProgram_.setInt("uIn", 0);
    triangle.draw();
    bindTexture(0, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
}

// host GL thread
bool MotionField::buildLevels(GLuint level0, int32_t w, int32_t h, RenderTarget* levels,
                              uint32_t hostFbo, const ScreenTriangle& triangle) {
    glUseProgram(halfProgram_.id);
    halfProgram_.setInt("uIn", 0);
    GLuint source = level0;
    // Each level halves the one before, so from 128 x 72 the first two levels are 64 x 36 and 32 x
    // 18.
    for (int k = 0; k < kLevels - 1; ++k) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        if (!levels[k].ensure(w, h, GL_R8, true, false)) {
            return false;
        }
        levels[k].bind(hostFbo);
        glViewport(0, 0, w, h);
        bindTexture(0, source);
        triangle.draw();
        // The next level reads the one just drawn, so the levels must be built in this order.
        source = levels[k].color.id;
    }
    return true;
}

// host GL thread
bool MotionField::estimate(uint64_t current, uint64_t older, const ScreenTriangle& triangle,
                           uint32_t hostFbo) {
    // A serial missing from the pool or a size mismatch returns false without setting refused_, so
    // a later pair can still be estimated.
    const RenderTarget* cur = lumas_.find(current);
    const RenderTarget* old = lumas_.find(older);
    if (refused() || cur == nullptr || old == nullptr || cur->color.width != old->color.width ||
        cur->color.height != old->color.height) {
        return false;
    }
    const int32_t w = cur->color.width;
    const int32_t h = cur->color.height;
    glDisable(GL_BLEND);
    bool made = residual_.ensure(1, 1, GL_R16F, false, false) &&
                buildLevels(cur->color.id, w, h, curLevels_, hostFbo, triangle) &&
                buildLevels(old->color.id, w, h, oldLevels_, hostFbo, triangle);
    for (int k = 0; made && k < kLevels; ++k) {
        // w >> k with a floor of 1 equals repeated halving with a floor of 1. So flow level k
        // matches its inputs: the luma image for k = 0, and pyramid entry k - 1 otherwise.
        made = flow_[k].ensure(std::max(1, w >> k), std::max(1, h >> k), GL_RGBA16F, true, false);
    }
    // After a failed allocation, textures, program and framebuffer are restored the same way as
    // after a full run.
    if (!made) {
        refused_ = true;
        bindTexture(0, 0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
        return false;
    }
    glUseProgram(motionProgram_.id);
    motionProgram_.setInt("uCur", 0);
    motionProgram_.setInt("uOld", 1);
    motionProgram_.setInt("uCoarse", 2);
    // The coarsest level has no coarser flow, so unit 2 gets 0 and uHasCoarse is 0. Each finer
    // level then reads the flow just written one level up.
    for (int k = kLevels - 1; k >= 0; --k) {
        bindTexture(0, k == 0 ? cur->color.id : curLevels_[k - 1].color.id);
        bindTexture(1, k == 0 ? old->color.id : oldLevels_[k - 1].color.id);
        bindTexture(2, k + 1 < kLevels ? flow_[k + 1].color.id : 0);
        motionProgram_.setInt("uHasCoarse", k + 1 < kLevels ? 1 : 0);
        flow_[k].bind(hostFbo);
        glViewport(0, 0, flow_[k].color.width, flow_[k].color.height);
        triangle.draw();
    }
    // The residual pass reads only the finest flow and writes a single pixel.
    glUseProgram(residualProgram_.id);
    bindTexture(0, flow_[0].color.id);
    residualProgram_.setInt("uFlow", 0);
    residual_.bind(hostFbo);
    glViewport(0, 0, 1, 1);
    triangle.draw();
    // Units are cleared from 2 down to 0, so unit 0 is left active.
    for (int unit = 2; unit >= 0; --unit) {
        bindTexture(unit, 0);
    }
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    return true;
}

// host GL thread
void MotionField::releaseGL() {
    lumas_.release();
    // Each pyramid holds kLevels - 1 targets, because level 0 is the luma image itself.
    for (int k = 0; k < kLevels - 1; ++k) {
        curLevels_[k].release();
        oldLevels_[k].release();
    }
    for (RenderTarget& target : flow_) {
        target.release();
    }
    residual_.release();
    lumaProgram_.release();
    halfProgram_.release();
    motionProgram_.release();
    residualProgram_.release();
    // Clearing refused_ lets estimate try to allocate again after a new initGL.
    refused_ = false;
}

} // namespace fx
