// Renders effects through the real framework (assembled shader, PassEffect, bindFrame) into a
// float target, so that values arrive unclamped and unrounded.
#pragma once

#include "fx/effect_info.h"
#include "fx/frame.h"
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/pass_effect.h"
#include "tests/support/input_texture.h"

#include <array>
#include <vector>

namespace effecttest {

using Pixel = std::array<float, 4>;

// An input texture of RGBA float texels (gltest::InputTexture) with the instance's 1 x 1 white
// mask that goes with the frame.
struct Input : gltest::InputTexture {
    fx::Texture mask;

    Input(int width, int height, const std::vector<float>& rgba, bool linear = true, int usedW = 0,
          int usedH = 0);
    ~Input() { mask.release(); }
};

// A frame for a w x h output from the input: default subject numbers, white mask, mix 1.
fx::Frame frameFor(int w, int h, const Input& input, const float* values);

// Renders one frame into a float target and reads it back, bottom row first.
class FloatTarget {
public:
    ~FloatTarget() { target_.release(); }
    // Draws only (what the host's frame costs); the target is kept between calls.
    void draw(fx::Effect& effect, fx::Frame frame);
    std::vector<Pixel> render(fx::Effect& effect, const fx::Frame& frame);

private:
    fx::RenderTarget target_;
};

// A pass effect made from a probe body, under a record of its own.
class Probe {
public:
    // paramCount values of each frame reach uP, as from an effect with that many parameters.
    explicit Probe(const char* body, int paramCount = 0);
    ~Probe() { effect_.deinitGL(); }

    bool ready() const { return ready_; }
    fx::EffectInfo& info() { return info_; }
    fx::Effect& effect() { return effect_; }
    std::vector<Pixel> render(const fx::Frame& frame) { return target_.render(effect_, frame); }

private:
    fx::EffectInfo info_;
    fx::PassEffect effect_;
    FloatTarget target_;
    bool ready_ = false;
};

} // namespace effecttest
