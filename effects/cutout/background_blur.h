// The Cutout's blurred background, made before its main pass: the input weighted by how much each
// pixel is background, reduced to a small copy and blurred there by two separable passes. The
// main pass then takes one lookup per pixel and divides by the weight (rgb / a).
#pragma once

#include "fx/effect_info.h"
#include "fx/frame.h"
#include "fx/gl/program.h"
#include "fx/gl/render_target.h"
#include "fx/gl/screen_triangle.h"

#include <cstdint>

namespace cutout {

class BackgroundBlur {
public:
    // A blur reaching less than this many frame pixels would show nothing: no pre-pass is made.
    static constexpr float kMinRadiusPixels = 0.5f;

    // The blur's reach in frame pixels for a "Blur" value of 0..1: up to 3 % of the frame height.
    static float radiusPixels(float blur, int32_t frameHeight);

    // host GL thread; the weighing pass reads the effect's parameters as info names them. After a
    // failure the link has logged why under the effect's name.
    bool initGL(const fx::EffectInfo& info);
    void release(); // host GL thread

    // host GL thread: draws the blurred background of the frame for a reach in frame pixels.
    // False when the driver refused a target: the caller then draws without it. Leaves the
    // framebuffer and viewport changed.
    bool render(const fx::Frame& frame, float radius, const fx::ScreenTriangle& triangle);
    // host GL thread: binds the result to a texture unit and sets the main pass's uBlurred and
    // uBlurScale; program is in use.
    void bindResult(fx::Program& program, int32_t unit) const;

private:
    fx::Program weigh_; // an effect pass: the frame's uniforms reach it
    fx::Program blur_;
    fx::RenderTarget targets_[2];
    int32_t valueCount_ = 0;
    int32_t scale_ = 1; // frame pixels per texel of the targets
    float uvScale_[2] = {1.0f, 1.0f};
};

} // namespace cutout
