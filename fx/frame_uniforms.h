// The uniforms every effect shader gets from the frame record, one row each in declaration order.
// The effect header's GLSL declarations (shader_text.cpp) and Program::bindFrame (bind_frame.cpp)
// both come from this table: a new frame uniform is one row here.
#pragma once

#include "fx/frame.h"
#include "fx/gl/gl.h"
#include "fx/gl/program.h"

#include <algorithm>
#include <cstdint>

namespace fx {

// Elements of uP: an effect record has at most this many parameters of its own.
inline constexpr int32_t kMaxEffectParams = 32;
// uFrame counts up to this and wraps, so it stays exactly representable as a float.
inline constexpr int64_t kFrameCounterWrap = 100000;

// What Program::bindFrame hands each row.
struct FrameBinding {
    const Frame& frame;
    const SubjectInfo& subject; // the frame's, or the defaults should it carry none
    int32_t paramCount;         // values of frame.values that reach uP
};

struct FrameUniform {
    const char* type;           // GLSL type
    const char* name;           // GLSL name
    int32_t count = 0;          // array elements; 0 for a single value
    const char* note = nullptr; // comment of the declaration, or null
    // Sets the uniform on the program in use; host GL thread.
    void (*set)(Program& program, const char* name, const FrameBinding& binding) = nullptr;
};

// Samplers bind their texture to the unit even when the shader does not read them.
inline void bindFrameSampler(Program& program, const char* name, int32_t unit, uint32_t texture) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    program.setInt(name, unit);
}

inline constexpr FrameUniform kFrameUniforms[] = {
    {.type = "sampler2D",
     .name = "uIn",
     .note = "the host's input, premultiplied",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { bindFrameSampler(p, n, 0, b.frame.inputTexture); }},
    {.type = "sampler2D",
     .name = "uMask",
     .note = "subject mask in red",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { bindFrameSampler(p, n, 1, b.frame.maskTexture); }},
    {.type = "vec2",
     .name = "uMax",
     .note = "used part of uIn in texture coordinates",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { p.setVec2(n, b.frame.uvMax[0], b.frame.uvMax[1]); }},
    {.type = "vec2",
     .name = "uRes",
     .note = "output size in pixels",
     .set =
         [](Program& p, const char* n, const FrameBinding& b) {
             p.setVec2(n, static_cast<float>(b.frame.width), static_cast<float>(b.frame.height));
         }},
    {.type = "float",
     .name = "uTime",
     .note = "effect time in seconds",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { p.setFloat(n, static_cast<float>(b.frame.time)); }},
    {.type = "float",
     .name = "uMix",
     .note = "the Mix parameter; the effect main applies it",
     .set = [](Program& p, const char* n, const FrameBinding& b) { p.setFloat(n, b.frame.mix); }},
    {.type = "float",
     .name = "uP",
     .count = kMaxEffectParams,
     .note = "the effect's own parameters, in the order of its record; zeros beyond them",
     .set =
         [](Program& p, const char* n, const FrameBinding& b) {
             float params[kMaxEffectParams] = {};
             const int32_t count = std::min(b.paramCount, kMaxEffectParams);
             if (count > 0 && b.frame.values != nullptr) {
                 std::copy(b.frame.values, b.frame.values + count, params);
             }
             p.setFloatArray(n, params, kMaxEffectParams);
         }},
    {.type = "vec4",
     .name = "uBox",
     .note = "person box x0, y0, x1, y1",
     .set = [](Program& p, const char* n, const FrameBinding& b) { p.setVec4(n, b.subject.box); }},
    {.type = "vec3",
     .name = "uHead",
     .note = "head centre x, y; radius in frame heights",
     .set = [](Program& p, const char* n, const FrameBinding& b) { p.setVec3(n, b.subject.head); }},
    {.type = "vec4",
     .name = "uFace",
     .note = "face box x0, y0, x1, y1",
     .set = [](Program& p, const char* n, const FrameBinding& b) { p.setVec4(n, b.subject.face); }},
    {.type = "float",
     .name = "uHasFace",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { p.setFloat(n, b.subject.hasFace ? 1.0f : 0.0f); }},
    {.type = "float",
     .name = "uHasPerson",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { p.setFloat(n, b.subject.hasPerson ? 1.0f : 0.0f); }},
    {.type = "float",
     .name = "uPerson",
     .note = "1 when the mask separates a subject from the rest",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { p.setFloat(n, b.frame.subjectOn ? 1.0f : 0.0f); }},
    {.type = "float",
     .name = "uBeat",
     .note = "position in the bar, 0..1",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { p.setFloat(n, b.frame.barPhase); }},
    {.type = "float",
     .name = "uFrame",
     .note = "frame counter, wrapping",
     .set =
         [](Program& p, const char* n, const FrameBinding& b) {
             p.setFloat(n, static_cast<float>(b.frame.frameIndex % kFrameCounterWrap));
         }},
    {.type = "vec3",
     .name = "uPLum",
     .note = "luma at 10 %, 50 %, 90 % inside the person",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { p.setVec3(n, b.subject.personLum); }},
    {.type = "vec3",
     .name = "uFLum",
     .note = "luma at 10 %, 50 %, 90 % of the whole frame",
     .set = [](Program& p, const char* n,
               const FrameBinding& b) { p.setVec3(n, b.subject.frameLum); }},
};

} // namespace fx
