// A stand-in for libraries that qorfx-host must turn away with a clear message. Built several
// times: STAND_IN_API_MAJOR and STAND_IN_TYPE set what it reports, STAND_IN_NO_ENTRY leaves
// plugMain out altogether.
#include "ffgl/ffgl_types.h"

#ifndef STAND_IN_NO_ENTRY

namespace {

const PluginInfoStruct kInfo{STAND_IN_API_MAJOR,
                             0,
                             {'S', 't', 'n', 'd'},
                             {'S', 't', 'a', 'n', 'd', '-', 'i', 'n', 0, 0, 0, 0, 0, 0, 0, 0},
                             STAND_IN_TYPE};

FFMixed answer(FFUInt32 value) {
    FFMixed mixed{};
    mixed.UIntValue = value;
    return mixed;
}

} // namespace

FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 code, FFMixed, FFInstanceID) {
    switch (code) {
    case FF_GET_INFO: {
        FFMixed mixed{};
        mixed.PointerValue = const_cast<PluginInfoStruct*>(&kInfo);
        return mixed;
    }
    case FF_INITIALISE_V2:
    case FF_DEINITIALISE:
        return answer(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS:
        return answer(0);
    default:
        return answer(FF_FAIL);
    }
}

#else

// Something to export, so the library is a valid module without the entry point.
FFGL_EXPORT int qorfxStandInWithoutEntry() {
    return 0;
}

#endif
