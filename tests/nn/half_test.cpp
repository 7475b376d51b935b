/*
 * Checks fx::halfToFloat, which decodes binary16 bit patterns into float, against every class of
 * pattern: signed zeros, subnormals, normals, the largest finite value, infinities and NaNs. Named
 * cases are compared bit for bit. Every finite normal pattern of both signs is compared with a
 * closed formula, and every maximum-exponent pattern with a non-zero mantissa must decode to NaN.
 */
#include "fx/nn/half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(HalfToFloat, DecodesEveryClassExactly) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint16_t bits;
        float expected;
    };
    const Case cases[] = {
        {0x0000, 0.0f},
        {0x8000, -0.0f},
        {0x3C00, 1.0f},
        {0xC000, -2.0f},
        {0x3555, 0x555 * std::ldexp(1.0f, -25 + 13)}, // 1365 * 2^-12, nearest half to 1/3
        {0x0001, std::ldexp(1.0f, -24)},              // smallest subnormal
        {0x8001, -std::ldexp(1.0f, -24)},
        {0x03FF, 1023.0f * std::ldexp(1.0f, -24)}, // largest subnormal
        {0x0400, std::ldexp(1.0f, -14)},           // smallest normal
        {0x7BFF, 65504.0f},                        // largest finite
        {0x7C00, inf},
        {0xFC00, -inf},
    };
    // Each case is built with ldexp from exact powers of two, so the expected float is exact and
    // any decoding slip changes at least one bit.
    for (const Case& c : cases) {
        // Bit comparison, so that -0.0 is told apart from 0.0.
        EXPECT_EQ(std::bit_cast<uint32_t>(fx::halfToFloat(c.bits)),
                  std::bit_cast<uint32_t>(c.expected))
            << std::hex << c.bits;
    }
}

TEST(HalfToFloat, AllExponentThirtyOnePatternsWithMantissaAreNaN) {
    // These are all 1023 non-zero mantissas under the maximum exponent, in both signs. Mantissa 0
    // is left out because that pattern is infinity, which is checked above.
    for (uint16_t m = 1; m < 0x400; ++m) {
        EXPECT_TRUE(std::isnan(fx::halfToFloat(static_cast<uint16_t>(0x7C00 | m)))) << m;
        EXPECT_TRUE(std::isnan(fx::halfToFloat(static_cast<uint16_t>(0xFC00 | m)))) << m;
    }
    EXPECT_TRUE(std::isnan(fx::halfToFloat(0x7E00)));
}

TEST(HalfToFloat, NormalNumbersFollowTheFormula) {
    // (1024 + m) * 2^(e - 25) for every finite normal pattern, with the sign applied last.
    for (uint32_t bits = 0x0400; bits < 0x7C00; ++bits) {
        // e is the biased exponent, 1..30 over this range. For example, 0x3C00 gives e = 15 and m
        // = 0, so 1024 * 2^-10 = 1.0, the same value the named case expects.
        const int e = static_cast<int>(bits >> 10);
        const int m = static_cast<int>(bits & 0x3ff);
        const float expected = std::ldexp(static_cast<float>(1024 + m), e - 25);
        // ASSERT stops at the first mismatching pattern, so one wrong layout does not produce tens
        // of thousands of failures.
        ASSERT_EQ(fx::halfToFloat(static_cast<uint16_t>(bits)), expected) << bits;
        ASSERT_EQ(fx::halfToFloat(static_cast<uint16_t>(bits | 0x8000)), -expected) << bits;
    }
}

} // namespace
