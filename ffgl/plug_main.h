// The host's entry point. Every answer, including failures, is an FFMixed; no exception leaves.
#pragma once

#include "ffgl/ffgl_types.h"

FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                       FFInstanceID instanceID);
