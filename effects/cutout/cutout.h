// Person cutout: the subject mask, choked and optionally inverted, keeps the person and replaces
// the rest with transparency, black, a colour, a blurred copy of the input or its grey. A GLSL
// body on the single-pass framework, with a small pre-pass for the blurred background.
#pragma once

#include "effects/cutout/background_blur.h"
#include "fx/pass_effect.h"

namespace cutout {

class Cutout : public fx::PassEffect {
public:
    // Programs by what they hold: +1 the blurred background's lookup, +2 the choke's loop.
    static constexpr int kVariantCount = 4;

    Cutout();

    // host GL thread: draws with the variant that the frame's "Background" and "Choke" need.
    void render(const fx::Frame& frame) override;

protected:
    bool onInitGL() override;   // host GL thread
    void onDeinitGL() override; // host GL thread

private:
    fx::Program& variant(int index); // 0 is the pass's own program

    fx::Program variants_[kVariantCount - 1];
    BackgroundBlur blur_;
};

} // namespace cutout
