// The instance factory handed to the registration: one FxPlugin for the effect record Info.
#pragma once

#include "ffgl/plugin.h"
#include "fx/effect_info.h"
#include "plugin/fx_plugin.h"

// The FFGL API version the shell speaks (2.1), the same for every effect it registers.
constexpr FFUInt32 kFxPluginApiMajor = 2;
constexpr FFUInt32 kFxPluginApiMinor = 1;

// A constructor that throws lets its exception pass; the dispatcher answers FF_FAIL.
template <const fx::EffectInfo& Info> FFResult createFxPlugin(CFFGLPlugin** instance) {
    if (instance == nullptr) {
        return FF_FAIL;
    }
    *instance = new FxPlugin(Info);
    return FF_SUCCESS;
}
