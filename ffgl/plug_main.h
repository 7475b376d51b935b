// The host's entry point. Every answer, including failures, is an FFMixed; no exception leaves.
#pragma once

#include "ffgl/ffgl_types.h"

// Any thread, each function code only from the thread its row in the dispatcher's table names
// (ffgl/plug_main.cpp): the host GL thread for the codes that touch GL, any thread for values,
// beat, time and metadata.
FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                       FFInstanceID instanceID);
