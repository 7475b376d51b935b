// The shared GLSL texts every pass is assembled from.
#pragma once

namespace fx {

extern const char* const kVersionLine; // "#version 410 core\n"
extern const char* const
    kPrelude; // fxHash12, fxHash22, fxHash11, fxNoise, fxLuma, fxUnpremul, fxStripe
extern const char* const kEffectHeader; // vUV, fragColor, the frame uniforms, sampling helpers
extern const char* const kEffectMain;   // main(): cross-fades effect( vUV ) with the input
extern const char* const kFullscreenVS; // the vertex shader of every pass

} // namespace fx
