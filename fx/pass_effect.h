// An effect drawn by one full-screen fragment pass whose shader is assembled from a GLSL body.
#pragma once

#include "fx/effect.h"
#include "fx/effect_info.h"
#include "fx/gl/program.h"
#include "fx/gl/screen_triangle.h"

namespace fx {

class PassEffect : public Effect {
public:
    // body defines vec4 effect( vec2 uv ) and outlives the effect; info names the program and
    // says how many parameter values reach uP. Any thread; makes no GL object.
    PassEffect(const EffectInfo& info, const char* body);
    ~PassEffect() override = default;

    bool initGL() override;
    void deinitGL() override;
    void render(const Frame& frame) override;
    bool wantsSubject(const float* values) override;
    void resume() override;

protected:
    // Hooks for concrete effects, all on the host GL thread; the defaults do nothing.
    virtual bool onInitGL(); // after the program has linked
    virtual void onDeinitGL();
    virtual void preRender(const Frame& frame);
    // After the shared uniforms, before the draw; program is in use.
    virtual void setUniforms(const Frame& frame, Program& program);

    const EffectInfo& info;
    const char* body;
    Program program;
    ScreenTriangle triangle;
};

} // namespace fx
