// The library's registration, made while the host loads it: one effect, from the effect record
// that registration_record.h (generated for each library by qorfx_add_plugin) names.
#include "ffgl/plugin_info.h"
#include "plugin/fx_plugin_factory.h"
#include "registration_record.h"

namespace {

// The record is constant-initialised, so it is complete before this object is constructed.
const CFFGLPluginInfo kRegistration(createFxPlugin<QORFX_EFFECT_RECORD>, QORFX_EFFECT_RECORD.id,
                                    QORFX_EFFECT_RECORD.name, kFxPluginApiMajor, kFxPluginApiMinor,
                                    QORFX_PLUGIN_MAJOR, QORFX_PLUGIN_MINOR, FF_EFFECT,
                                    QORFX_EFFECT_RECORD.description, QORFX_PLUGIN_ABOUT);

} // namespace
