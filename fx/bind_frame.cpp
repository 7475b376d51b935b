// Program::bindFrame: every row of the frame uniform table, set from the frame record.
#include "fx/frame_uniforms.h"

namespace fx {

namespace {

// What the shader sees should a caller hand a frame without subject numbers.
const SubjectInfo kNoSubject{};

} // namespace

void Program::bindFrame(const Frame& frame, int32_t paramCount) {
    glUseProgram(id);
    const FrameBinding binding{
        .frame = frame,
        .subject = frame.subject != nullptr ? *frame.subject : kNoSubject,
        .paramCount = paramCount,
    };
    for (const FrameUniform& uniform : kFrameUniforms) {
        uniform.set(*this, uniform.name, binding);
    }
}

} // namespace fx
