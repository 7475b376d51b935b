/*
 * Implements the probe effect, whose overrides only count their calls in the one shared
 * ProbeRecord; render also keeps the frame, its first two values and the resume count at that
 * moment. Tests call resetProbe before each case and read the counts through probe(). kProbeInfo
 * ties the single Amount parameter to createProbe.
 */
#include "tests/plugin/probe_effect.h"

namespace shelltest {

namespace {

ProbeRecord gProbe;

fx::Effect* createProbe() {
    return new ProbeEffect();
}

const fx::ParamDesc kProbeParams[] = {
    {"Amount", fx::kParamStandard, 0.5f, "Look", nullptr, "0|10|%.1f"},
};

} // namespace

const fx::EffectInfo kProbeInfo = {
    "Prb1", "Probe", "probe", "An effect for tests", 0, kProbeParams, 1, createProbe,
};

ProbeRecord& probe() {
    return gProbe;
}

void resetProbe() {
    gProbe = ProbeRecord{};
}

ProbeEffect::ProbeEffect() {
    ++gProbe.created;
}

ProbeEffect::~ProbeEffect() {
    ++gProbe.destroyed;
}

bool ProbeEffect::initGL() {
    ++gProbe.initGL;
    return gProbe.initResult;
}

void ProbeEffect::deinitGL() {
    ++gProbe.deinitGL;
}

void ProbeEffect::render(const fx::Frame& frame) {
    if (gProbe.onRender) {
        gProbe.onRender();
    }
    gProbe.frames.push_back(frame);
    // Copies exactly two floats, so every frame passed to render must carry at least two values.
    gProbe.values.emplace_back(frame.values, frame.values + 2);
    gProbe.resumesBeforeRender.push_back(gProbe.resumes);
}

bool ProbeEffect::wantsSubject(const float*) {
    return false;
}

void ProbeEffect::resume() {
    ++gProbe.resumes;
}

} // namespace shelltest
