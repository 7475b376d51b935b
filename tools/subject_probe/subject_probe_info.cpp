/*
 * Describes the probe to the plug-in shell: one option parameter, the subject and face flags, and
 * a create hook that makes a new SubjectProbe.
 */
#include "tools/subject_probe/subject_probe_info.h"

#include "tools/subject_probe/subject_probe.h"

namespace subjectprobe {
namespace {

// The option order Mask, Overlay, Cutout matches kShowMask, kShowOverlay and kShowCutout, and the
// default 0 shows the mask.
const fx::ParamDesc kSubjectProbeParams[kSubjectProbeParamCount] = {
    {.name = "Show",
     .kind = fx::kParamOption,
     .defaultValue = 0.0f,
     .options = "Mask|Overlay|Cutout"},
};

fx::Effect* createSubjectProbe() {
    return new SubjectProbe();
}

} // namespace

// The shell adds "Mix", "Person" and "Edge Soft" after "Show".
const fx::EffectInfo kSubjectProbeInfo = {
    .id = "QzSp",
    .name = "Subject Probe",
    .slug = "subject-probe",
    .description = "Test tooling: shows the subject mask and numbers the analysis hands an effect",
    .flags = fx::UsesSubject | fx::WantsFace,
    .params = kSubjectProbeParams,
    .paramCount = kSubjectProbeParamCount,
    .create = createSubjectProbe,
};

} // namespace subjectprobe
