// Program::bindFrame: the shared uniforms every effect shader declares, set from the frame record.
#include "fx/frame.h"
#include "fx/gl/program.h"

#include <algorithm>

namespace fx {

namespace {

constexpr int kMaxEffectParams = 32;          // elements of uP
constexpr int64_t kFrameCounterWrap = 100000; // uFrame stays exactly representable as a float

// What the shader sees should a caller hand a frame without subject numbers.
const SubjectInfo kNoSubject{};

} // namespace

void Program::bindFrame(const Frame& frame, int32_t paramCount) {
    glUseProgram(id);
    // Textures are bound even when the shader does not read the sampler.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
    if (const int32_t loc = uniform("uIn"); loc >= 0) {
        glUniform1i(loc, 0);
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, frame.maskTexture);
    if (const int32_t loc = uniform("uMask"); loc >= 0) {
        glUniform1i(loc, 1);
    }
    if (const int32_t loc = uniform("uMax"); loc >= 0) {
        glUniform2f(loc, frame.uvMax[0], frame.uvMax[1]);
    }
    if (const int32_t loc = uniform("uRes"); loc >= 0) {
        glUniform2f(loc, static_cast<float>(frame.width), static_cast<float>(frame.height));
    }
    if (const int32_t loc = uniform("uTime"); loc >= 0) {
        glUniform1f(loc, static_cast<float>(frame.time));
    }
    if (const int32_t loc = uniform("uMix"); loc >= 0) {
        glUniform1f(loc, frame.mix);
    }
    int32_t paramsLoc = uniform("uP[0]");
    if (paramsLoc < 0) {
        // Some drivers answer to the array's bare name only.
        paramsLoc = uniform("uP");
    }
    if (paramsLoc >= 0) {
        float params[kMaxEffectParams] = {};
        const int32_t count = std::min(paramCount, kMaxEffectParams);
        if (count > 0 && frame.values != nullptr) {
            std::copy(frame.values, frame.values + count, params);
        }
        glUniform1fv(paramsLoc, kMaxEffectParams, params);
    }
    const SubjectInfo& subject = frame.subject != nullptr ? *frame.subject : kNoSubject;
    if (const int32_t loc = uniform("uBox"); loc >= 0) {
        glUniform4f(loc, subject.box[0], subject.box[1], subject.box[2], subject.box[3]);
    }
    if (const int32_t loc = uniform("uHead"); loc >= 0) {
        glUniform3f(loc, subject.head[0], subject.head[1], subject.head[2]);
    }
    if (const int32_t loc = uniform("uFace"); loc >= 0) {
        glUniform4f(loc, subject.face[0], subject.face[1], subject.face[2], subject.face[3]);
    }
    if (const int32_t loc = uniform("uHasFace"); loc >= 0) {
        glUniform1f(loc, subject.hasFace ? 1.0f : 0.0f);
    }
    if (const int32_t loc = uniform("uHasPerson"); loc >= 0) {
        glUniform1f(loc, subject.hasPerson ? 1.0f : 0.0f);
    }
    if (const int32_t loc = uniform("uPerson"); loc >= 0) {
        glUniform1f(loc, frame.subjectOn ? 1.0f : 0.0f);
    }
    if (const int32_t loc = uniform("uBeat"); loc >= 0) {
        glUniform1f(loc, frame.barPhase);
    }
    if (const int32_t loc = uniform("uFrame"); loc >= 0) {
        glUniform1f(loc, static_cast<float>(frame.frameIndex % kFrameCounterWrap));
    }
    if (const int32_t loc = uniform("uPLum"); loc >= 0) {
        glUniform3f(loc, subject.personLum[0], subject.personLum[1], subject.personLum[2]);
    }
    if (const int32_t loc = uniform("uFLum"); loc >= 0) {
        glUniform3f(loc, subject.frameLum[0], subject.frameLum[1], subject.frameLum[2]);
    }
}

} // namespace fx
