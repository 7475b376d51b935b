// The host installs (or, with null, removes) its log callback through this export. Any thread: a
// plain store, which the host makes before it uses the plug-in.
#pragma once

#include "ffgl/ffgl_types.h"

FFGL_EXPORT void FFGL_CALL SetLogCallback(FFLogCallback callback) noexcept;
