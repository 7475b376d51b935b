// What an effect is to the plug-in instance: make GL resources, render frames, release them. The
// instance creates the effect when the host creates it and calls everything else on the host GL
// thread, inside the host's calls, with the host's context current.
#pragma once

#include "fx/frame.h"

namespace fx {

class Effect {
public:
    // Any thread; makes no GL call (the GL objects went with deinitGL).
    virtual ~Effect() = default;
    // Host GL thread: makes the GL objects; false when the effect cannot render.
    virtual bool initGL() = 0;
    // Host GL thread: releases them; safe after a failed or without an initGL.
    virtual void deinitGL() = 0;
    // Host GL thread: draws the frame into frame.hostFbo.
    virtual void render(const Frame& frame) = 0;
    // Host GL thread: asked each effect frame, only for records that set UsesSubject.
    virtual bool wantsSubject(const float* values) = 0;
    // Host GL thread: the first effect frame after one or more passed-through frames.
    virtual void resume() = 0;
};

} // namespace fx
