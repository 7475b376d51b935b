#include "fx/subject/motion_field.h"

#include "fx/shader_build.h"
#include "fx/subject/motion_shaders.h"

#include <algorithm>

namespace fx {

namespace {

// Sampled level by level with textureLod: each level is read without blending two.
void makeMipmaps(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void bindTexture(int unit, GLuint texture) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

} // namespace

// host GL thread
bool MotionField::initGL() {
    return linkPass(lumaProgram_, kSubjectLumaBody, "subject-luma", {"uIn"}) &&
           linkPass(motionProgram_, kSubjectMotionBody, "subject-motion",
                    {"uCur", "uOld", "uCoarse", "uLevel", "uHasCoarse"});
}

// host GL thread
void MotionField::storeLuma(uint64_t serial, uint32_t analysisTexture, int32_t w, int32_t h,
                            uint64_t keep, const ScreenTriangle& triangle, uint32_t hostFbo) {
    if (refused() || lumaProgram_.id == 0) {
        return;
    }
    RenderTarget* target = lumas_.acquire(serial, w, h, GL_R8, keep);
    if (target == nullptr) {
        return;
    }
    target->bind(hostFbo);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    glUseProgram(lumaProgram_.id);
    bindTexture(0, analysisTexture);
    lumaProgram_.setInt("uIn", 0);
    triangle.draw();
    glUseProgram(0);
    makeMipmaps(target->color.id);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
}

// host GL thread
bool MotionField::estimate(uint64_t current, uint64_t older, const ScreenTriangle& triangle,
                           uint32_t hostFbo) {
    const RenderTarget* cur = lumas_.find(current);
    const RenderTarget* old = lumas_.find(older);
    if (refused() || cur == nullptr || old == nullptr || cur->color.width != old->color.width ||
        cur->color.height != old->color.height) {
        return false;
    }
    for (int k = 0; k < kLevels; ++k) {
        const int level = kFinestLevel + k;
        if (!flow_[k].ensure(std::max(1, cur->color.width >> level),
                             std::max(1, cur->color.height >> level), GL_RGBA16F, true, false)) {
            refused_ = true;
            return false;
        }
    }
    glDisable(GL_BLEND);
    glUseProgram(motionProgram_.id);
    bindTexture(0, cur->color.id);
    bindTexture(1, old->color.id);
    motionProgram_.setInt("uCur", 0);
    motionProgram_.setInt("uOld", 1);
    motionProgram_.setInt("uCoarse", 2);
    for (int k = kLevels - 1; k >= 0; --k) {
        bindTexture(2, k + 1 < kLevels ? flow_[k + 1].color.id : 0);
        motionProgram_.setFloat("uLevel", static_cast<float>(kFinestLevel + k));
        motionProgram_.setInt("uHasCoarse", k + 1 < kLevels ? 1 : 0);
        flow_[k].bind(hostFbo);
        glViewport(0, 0, flow_[k].color.width, flow_[k].color.height);
        triangle.draw();
    }
    for (int unit = 2; unit >= 0; --unit) {
        bindTexture(unit, 0);
    }
    glUseProgram(0);
    makeMipmaps(flow_[0].color.id);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    return true;
}

// host GL thread
void MotionField::releaseGL() {
    lumas_.release();
    for (RenderTarget& target : flow_) {
        target.release();
    }
    lumaProgram_.release();
    motionProgram_.release();
    refused_ = false;
}

} // namespace fx
