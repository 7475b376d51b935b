// Person cutout: the subject mask, choked and optionally inverted, keeps the person and replaces
// the rest with transparency, black, a colour, a blurred copy of the input or its grey. Nothing
// but a GLSL body on the single-pass framework.
#pragma once

#include "fx/pass_effect.h"

namespace cutout {

class Cutout : public fx::PassEffect {
public:
    // Programs by the loops they hold: +1 the background blur, +2 the choke.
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
};

} // namespace cutout
