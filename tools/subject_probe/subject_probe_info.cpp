#include "tools/subject_probe/subject_probe_info.h"

#include "tools/subject_probe/subject_probe.h"

namespace {

const fx::ParamDesc kSubjectProbeParams[kSubjectProbeParamCount] = {
    {"Show", fx::kParamOption, 0.0f, nullptr, "Mask|Overlay|Cutout", nullptr},
};

fx::Effect* createSubjectProbe() {
    return new SubjectProbe();
}

} // namespace

// The shell adds "Mix", "Person" and "Edge Soft" after "Show".
const fx::EffectInfo kSubjectProbeInfo = {
    "QzSp",
    "Subject Probe",
    "subject-probe",
    "Test tooling: shows the subject mask and numbers the analysis hands an effect",
    fx::UsesSubject | fx::WantsFace,
    kSubjectProbeParams,
    kSubjectProbeParamCount,
    createSubjectProbe,
};
