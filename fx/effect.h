// What an effect is to the plug-in instance: make GL resources, render frames, release them.
#pragma once

#include "fx/frame.h"

namespace fx {

class Effect {
public:
    virtual ~Effect() = default;
    virtual bool initGL() = 0;
    virtual void deinitGL() = 0;
    virtual void render(const Frame& frame) = 0;
    // Asked each effect frame, only for records that set UsesSubject.
    virtual bool wantsSubject(const float* values) = 0;
    // The first effect frame after one or more passed-through frames.
    virtual void resume() = 0;
};

} // namespace fx
