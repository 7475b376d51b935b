// The per-frame record that the plug-in instance fills and an effect renders from.
#pragma once

#include <cstdint>

namespace fx {

// Subject numbers in the frame's uv space (origin bottom left, y up). The defaults are what an
// effect sees whenever no subject analysis runs.
struct SubjectInfo {
    bool hasPerson = false;
    float box[4] = {0.3f, 0.1f, 0.7f, 0.9f}; // person box x0, y0, x1, y1
    float head[3] = {0.5f, 0.8f, 0.06f};     // centre x, y; radius in units of the frame height
    bool hasFace = false;
    float face[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // face box x0, y0, x1, y1
    bool inputHasAlpha = false;
    float personLum[3] = {0.1f, 0.45f, 0.9f}; // luma at 10 %, 50 %, 90 % inside the person
    float frameLum[3] = {0.1f, 0.45f, 0.9f};  // luma at 10 %, 50 %, 90 % of the whole frame
};

struct Frame {
    int32_t width = 0; // output size in pixels (the host viewport)
    int32_t height = 0;
    double time = 0.0; // effect time, seconds
    double dt = 0.0;   // seconds since the previous frame
    int64_t frameIndex = 0;
    float bpm = 120.0f;
    float barPhase = 0.0f;
    uint32_t inputTexture = 0;            // GL texture name of the host's input
    float uvMax[2] = {1.0f, 1.0f};        // used part of the input texture
    uint32_t maskTexture = 0;             // subject mask, or the instance's 1x1 white texture
    bool subjectOn = false;               // the mask separates a subject from the rest
    const SubjectInfo* subject = nullptr; // always valid while rendering
    uint32_t hostFbo = 0;
    const float* values = nullptr; // all parameter values, the effect's own first
    float mix = 1.0f;
};

} // namespace fx
