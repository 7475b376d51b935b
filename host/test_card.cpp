/*
 * Paints an RGBA test picture row by row from the top in normalised coordinates: colour bars, a
 * grey ramp, a hue ramp and a two-axis ramp stacked in bands, with an antialiased ring blended
 * over them. Rows are written flipped into the image, and each channel is clamped and rounded to a
 * byte.
 */
#include "host/test_card.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace host {

namespace {

using Rgb = std::array<float, 3>;

// Studio levels (16..235 of 255) keep every flat area away from pure black and white.
constexpr float kLow = 16.0f / 255.0f;
constexpr float kHigh = 235.0f / 255.0f;

constexpr std::array<Rgb, 7> kBars{{
    {kHigh, kHigh, kHigh}, // white
    {kHigh, kHigh, kLow},  // yellow
    {kLow, kHigh, kHigh},  // cyan
    {kLow, kHigh, kLow},   // green
    {kHigh, kLow, kHigh},  // magenta
    {kHigh, kLow, kLow},   // red
    {kLow, kLow, kHigh},   // blue
}};

Rgb hue(float h) {
    // A fully saturated hue ring, scaled into the studio range.
    Rgb rgb{};
    for (int c = 0; c < 3; ++c) {
        // The +6 keeps the fmod argument positive for h in 0..1; at h = 0 the channels get k = 4,
        // 2, 0, giving low, high, low, and at h = 0.5 they get k = 1, 5, 3, giving high, low,
        // high.
        const float k = std::fmod(h * 6.0f + 4.0f - 2.0f * float(c) + 6.0f, 6.0f);
        const float v = std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
        rgb[size_t(c)] = kLow + (kHigh - kLow) * v;
    }
    return rgb;
}

Rgb mixRgb(const Rgb& a, const Rgb& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

uint8_t toByte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

Image makeTestCard(int width, int height) {
    Image card(width, height);
    const float w = float(width);
    const float h = float(height);
    const float cx = 0.5f * w;
    const float cy = 0.5f * h;
    const float radius = 0.32f * std::min(w, h);
    const float ring = std::max(2.0f, 0.025f * std::min(w, h));
    const Rgb ringColour{0.93f, 0.78f, 0.16f};

    for (int y = 0; y < height; ++y) {
        const float v = (float(y) + 0.5f) / h; // 0 at the top of the picture
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / w;
            Rgb rgb{};
            if (v < 0.45f) {
                // The min keeps u * 7 from indexing past the last bar; u = 0.5 gives 3.5 and picks
                // bar 3.
                rgb = kBars[std::min(size_t(u * float(kBars.size())), kBars.size() - 1)];
            } else if (v < 0.65f) {
                const float grey = kLow + (kHigh - kLow) * u;
                rgb = {grey, grey, grey};
            } else if (v < 0.8f) {
                rgb = hue(u);
            } else {
                const float t = (v - 0.8f) / 0.2f;
                rgb = {kLow + (kHigh - kLow) * u, kLow + (kHigh - kLow) * t, 0.5f};
            }
            // An antialiased ring: its edges exercise the blur and the level cuts.
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            // Coverage is 1 near the radius and falls to 0 over one pixel: with ring = 2, a
            // distance 1.25 from the radius gives 0.25, and 1.5 or more gives 0.
            const float coverage =
                std::clamp(0.5f * ring - std::fabs(d - radius) + 0.5f, 0.0f, 1.0f);
            rgb = mixRgb(rgb, ringColour, coverage);

            // v counts from the top while the image stores the bottom row first, hence the flipped
            // row.
            uint8_t* p = card.pixel(x, height - 1 - y);
            p[0] = toByte(rgb[0]);
            p[1] = toByte(rgb[1]);
            p[2] = toByte(rgb[2]);
            p[3] = 255;
        }
    }
    return card;
}

} // namespace host
