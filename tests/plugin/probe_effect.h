// An effect that draws nothing and records what the plug-in instance asks of it, with effect
// records around it for the shell tests.
#pragma once

#include "fx/effect.h"
#include "fx/effect_info.h"
#include "fx/frame.h"

#include <functional>
#include <vector>

namespace shelltest {

struct ProbeRecord {
    int created = 0;
    int destroyed = 0;
    int initGL = 0;
    int deinitGL = 0;
    int resumes = 0;
    bool initResult = true;
    std::vector<fx::Frame> frames;          // every frame render received
    std::vector<std::vector<float>> values; // the value array of each of those frames
    std::vector<int> resumesBeforeRender;   // resume count when each render began
    std::function<void()> onRender;         // runs first thing in render
};

ProbeRecord& probe();
void resetProbe();

class ProbeEffect : public fx::Effect {
public:
    ProbeEffect();
    ~ProbeEffect() override;
    bool initGL() override;
    void deinitGL() override;
    void render(const fx::Frame& frame) override;
    bool wantsSubject(const float* values) override;
    void resume() override;
};

// "Probe": one standard parameter "Amount" (range "0|10|%.1f", default 0.5), then "Mix".
extern const fx::EffectInfo kProbeInfo;

} // namespace shelltest
