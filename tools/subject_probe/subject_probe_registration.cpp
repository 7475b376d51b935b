// The probe library's registration (test tooling): "Subject Probe", one effect.
#include "ffgl/plugin_info.h"
#include "plugin/fx_plugin_factory.h"
#include "tools/subject_probe/subject_probe_info.h"

namespace {

constexpr FFUInt32 kPluginMajor = 1;
constexpr FFUInt32 kPluginMinor = 0;
constexpr const char* kAbout = "Qor FX test tooling: subject analysis probe, not for release";

// kSubjectProbeInfo is constant-initialised, so it is complete before this object is constructed.
const CFFGLPluginInfo kRegistration(createFxPlugin<kSubjectProbeInfo>, kSubjectProbeInfo.id,
                                    kSubjectProbeInfo.name, kFxPluginApiMajor, kFxPluginApiMinor,
                                    kPluginMajor, kPluginMinor, FF_EFFECT,
                                    kSubjectProbeInfo.description, kAbout);

} // namespace
