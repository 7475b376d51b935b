// Display texts of parameter values: the host shows scaled numbers while the plug-in stores 0..1.
#pragma once

#include "fx/effect_info.h"

#include <cstddef>

namespace fx {

// Writes the text the host shows for value into buffer (always terminated). A standard
// parameter with a range text "min|max|format" shows min + (max - min) * value printed with the
// format (so does a colour channel with one); everything else shows the value with "%.2f".
void formatParamDisplay(const ParamDesc& desc, float value, char* buffer, size_t size);

} // namespace fx
