// The effect record of the subject probe (test tooling): "Subject Probe", "QzSp".
#pragma once

#include "fx/effect_info.h"

namespace subjectprobe {

enum SubjectProbeParam : int {
    kShow = 0, // option: 0 "Mask", 1 "Overlay", 2 "Cutout"
    kSubjectProbeParamCount = 1,
};

enum SubjectProbeShow : int {
    kShowMask = 0,
    kShowOverlay = 1,
    kShowCutout = 2,
};

extern const fx::EffectInfo kSubjectProbeInfo;

} // namespace subjectprobe
