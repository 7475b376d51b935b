// Exact decoding of IEEE 754 binary16 values, the storage format of the embedded weights.
#pragma once

#include <cstdint>

namespace fx {

float halfToFloat(uint16_t bits);

} // namespace fx
