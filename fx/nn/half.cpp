/*
 * Decodes a 16-bit IEEE binary16 pattern into a float exactly, by splitting off the sign, exponent
 * and mantissa and scaling the integer significand with ldexp.
 */
#include "fx/nn/half.h"

#include <cmath>
#include <limits>

namespace fx {

float halfToFloat(uint16_t bits) {
    const int sign = (bits >> 15) & 1;
    const int exponent = (bits >> 10) & 0x1f;
    const int mantissa = bits & 0x3ff;
    float value;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24); // zero and subnormals
    } else if (exponent == 31) {
        value = mantissa == 0 ? std::numeric_limits<float>::infinity()
                              : std::numeric_limits<float>::quiet_NaN();
    } else {
        // A normal value has an implicit leading 1, hence 1024 + mantissa; e.g. 0x3C00 has
        // exponent 15, giving 1024 * 2^-10 = 1.
        value = std::ldexp(static_cast<float>(1024 + mantissa), exponent - 25);
    }
    return sign ? -value : value;
}

} // namespace fx
