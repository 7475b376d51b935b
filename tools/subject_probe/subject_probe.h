// TEST TOOLING, never shipped: an effect that shows what the subject analysis hands an effect, so
// tests and benchmarks can drive the whole subject path through plugMain the way a host does.
// "Show" picks the picture: the refined mask in every colour channel, the input with the
// subject numbers drawn over it, or the input cut out by the mask. Every 30th frame, and on
// every frame where the person or face flag changes, it logs the numbers it received.
#pragma once

#include "fx/pass_effect.h"

namespace subjectprobe {

class SubjectProbe : public fx::PassEffect {
public:
    SubjectProbe();

protected:
    // host GL thread: logs the frame's subject numbers when a line is due.
    void preRender(const fx::Frame& frame) override;

private:
    bool lastHasPerson_ = false; // flags of the previous effect frame
    bool lastHasFace_ = false;
};

} // namespace subjectprobe
