// The instance factory handed to the registration: one FxPlugin for the effect record Info.
#pragma once

#include "ffgl/plugin.h"
#include "fx/effect_info.h"
#include "plugin/fx_plugin.h"

// A constructor that throws lets its exception pass; the dispatcher answers FF_FAIL.
template <const fx::EffectInfo& Info> FFResult createFxPlugin(CFFGLPlugin** instance) {
    if (instance == nullptr) {
        return FF_FAIL;
    }
    *instance = new FxPlugin(Info);
    return FF_SUCCESS;
}
