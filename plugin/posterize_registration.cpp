// The library's registration, made while the host loads it: "Qor FX Posterize", one effect.
#include "effects/posterize/posterize_info.h"
#include "ffgl/plugin_info.h"
#include "plugin/fx_plugin_factory.h"

namespace {

constexpr FFUInt32 kPluginMajor = 1;
constexpr FFUInt32 kPluginMinor = 0;
constexpr const char* kAbout = "Qor FX: screen-print looks for live video (https://qorfx.example)";

// kPosterizeInfo is constant-initialised, so it is complete before this object is constructed.
const CFFGLPluginInfo kRegistration(createFxPlugin<kPosterizeInfo>, kPosterizeInfo.id,
                                    kPosterizeInfo.name, kFxPluginApiMajor, kFxPluginApiMinor,
                                    kPluginMajor, kPluginMinor, FF_EFFECT,
                                    kPosterizeInfo.description, kAbout);

} // namespace
