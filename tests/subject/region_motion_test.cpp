// Finding a region's person again in a later whole-frame picture: the shift is found to a fraction
// of a pixel for moves in every direction within the search, and a cut or a person gone is no
// match. Synthetic pictures: a textured background and a textured figure.
#include "fx/subject/region_motion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kW = 256; // the whole frame's analysis picture
constexpr int32_t kH = 144;
constexpr int32_t kSide = 256;                     // the region's picture
const fx::StageRect kRect{0.3f, 0.2f, 0.3f, 0.5f}; // around the figure

// A texture value at a pixel for a seed: steps of grey that differ from pixel to pixel.
float texture(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ seed;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h % 256u) / 255.0f;
}

// The figure: a 20 x 40 pixel block (columns 110.., rows 50..) moved by (dx, dy) pixels, over a
// background of another texture. RGB, top row first.
std::vector<float> picture(int32_t dx, int32_t dy, uint32_t backgroundSeed = 1) {
    std::vector<float> rgb(size_t(kW * kH * 3));
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const int32_t fx = x - dx - 110, fy = y - dy - 50;
            const bool figure = fx >= 0 && fx < 20 && fy >= 0 && fy < 40;
            const float v =
                figure ? 0.2f + 0.6f * texture(fx, fy, 7) : texture(x, y, backgroundSeed);
            for (int c = 0; c < 3; ++c) {
                rgb[size_t(y * kW + x) * 3 + size_t(c)] = v;
            }
        }
    }
    return rgb;
}

// The region's own picture and mask of kRect, sampled from a whole picture (nearest pixel).
void regionOf(const std::vector<float>& whole, std::vector<float>& rgb, std::vector<float>& mask) {
    rgb.assign(size_t(kSide * kSide * 3), 0.0f);
    mask.assign(size_t(kSide * kSide), 0.0f);
    for (int32_t r = 0; r < kSide; ++r) {
        for (int32_t c = 0; c < kSide; ++c) {
            const float u = kRect.x + (float(c) + 0.5f) / kSide * kRect.w;
            const float vTop = (1.0f - kRect.y - kRect.h) + (float(r) + 0.5f) / kSide * kRect.h;
            const auto x = int32_t(u * kW), y = int32_t(vTop * kH);
            const size_t i = size_t(r * kSide + c);
            for (int ch = 0; ch < 3; ++ch) {
                rgb[i * 3 + size_t(ch)] = whole[size_t(y * kW + x) * 3 + size_t(ch)];
            }
            mask[i] = x >= 110 && x < 130 && y >= 50 && y < 90 ? 1.0f : 0.0f;
        }
    }
}

// The figure of the unmoved picture as its region's analysis sees it: the region's luma and mask,
// and the template made of them.
struct Region {
    std::vector<float> luma, mask;
    fx::PersonTemplate person;
    Region() {
        std::vector<float> rgb;
        regionOf(picture(0, 0), rgb, mask);
        fx::pictureLuma(rgb, luma);
        fx::makePersonTemplate(luma, mask, kSide, kRect, kW, kH, person);
    }
};

struct MoveCase {
    int32_t dx, dy;
};

class PersonShift : public testing::TestWithParam<MoveCase> {};

TEST_P(PersonShift, IsFoundWithinAFractionOfAPixel) {
    const Region region;
    const fx::PersonTemplate& person = region.person;
    ASSERT_TRUE(person.valid());
    std::vector<float> luma;
    fx::pictureLuma(picture(GetParam().dx, GetParam().dy), luma);
    float shift[2] = {};
    ASSERT_TRUE(fx::findPersonShift(person, luma, kW, kH, shift));
    EXPECT_NEAR(shift[0] * kW, float(GetParam().dx), 0.3f);
    EXPECT_NEAR(-shift[1] * kH, float(GetParam().dy), 0.3f); // v goes up
}

INSTANTIATE_TEST_SUITE_P(Moves, PersonShift,
                         testing::Values(MoveCase{0, 0}, MoveCase{5, -3}, MoveCase{12, 0},
                                         MoveCase{-7, 4}, MoveCase{0, -15}));

TEST(PersonShift, ACutOrAPersonGoneIsNoMatch) {
    const Region region;
    const fx::PersonTemplate& person = region.person;
    float shift[2] = {};
    // Another shot: another background, and the figure far beyond the search.
    std::vector<float> luma;
    fx::pictureLuma(picture(100, 0, 99), luma);
    EXPECT_FALSE(fx::findPersonShift(person, luma, kW, kH, shift));
    // An empty template is never found.
    fx::PersonTemplate nobody;
    fx::makePersonTemplate(region.luma, std::vector<float>(region.mask.size(), 0.0f), kSide, kRect,
                           kW, kH, nobody);
    EXPECT_FALSE(nobody.valid());
    fx::pictureLuma(picture(0, 0), luma);
    EXPECT_FALSE(fx::findPersonShift(nobody, luma, kW, kH, shift));
}

} // namespace
