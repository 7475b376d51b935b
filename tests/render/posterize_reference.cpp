/*
 * Models the posterize shader on the CPU so its output can be checked pixel by pixel.
 * renderPosterize builds one Shader and calls main at every output pixel centre. main cross-fades
 * effect with the raw input. effect blurs the unpremultiplied luma with five taps, adds the
 * balance shift and hashed grain, cuts the result into levels and maps it onto a five-ink palette.
 * It then darkens where an offset copy falls to level 0, applies the column stripes and
 * premultiplies again. Every texel read goes through sampleLinear's 8-bit fixed-point filter, and
 * Shader keeps a reference to the input, so the texture must outlive it.
 */
#include "posterize_reference.h"

#include "tests/support/posterize_palettes.h"

#include <algorithm>
#include <cmath>

namespace reference {
namespace {

// GLSL built-ins with their float32 definitions.
float fract(float x) {
    return x - std::floor(x);
}
float clampf(float x, float lo, float hi) {
    return std::min(std::max(x, lo), hi);
}
float mixf(float x, float y, float a) {
    return x * (1.0f - a) + y * a;
}

struct Vec3 {
    float x, y, z;
};

Vec3 operator*(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 mix3(Vec3 x, Vec3 y, float a) {
    return {mixf(x.x, y.x, a), mixf(x.y, y.y, a), mixf(x.z, y.z, a)};
}

// The framework's grain and noise hash.
float fxHash12(float px, float py) {
    // x and z both come from px, so the input acts as the vector (px, py, px).
    float x = fract(px * 0.1031f);
    float y = fract(py * 0.1031f);
    float z = fract(px * 0.1031f);
    const float d = x * (y + 33.33f) + y * (z + 33.33f) + z * (x + 33.33f);
    x += d;
    y += d;
    z += d;
    return fract((x + y) * z);
}

float fxLuma(Vec3 c) {
    return c.x * 0.2126f + c.y * 0.7152f + c.z * 0.0722f;
}

Vec3 ink(int set, int i) {
    // Set numbers other than 1 to 5 print the default palette.
    const int palette = (set >= 1 && set <= 5) ? set : 0;
    // Ink indices outside 0..4 take the nearest end ink.
    const Ink& c = kPosterizePalettes[palette][std::clamp(i, 0, 4)];
    return {c[0], c[1], c[2]};
}

// Tone level of the body: n equal steps, or square-root cuts when there are five.
int level(float tone, int n) {
    if (n != 5) {
        // Tone is clamped below 1, so this gives 0..n-1; tone 0.6 with n 3 gives floor(1.8) = 1.
        return int(std::floor(tone * float(n)));
    }
    // Tone 0.2 gives s of about 0.447, which is level 1.
    const float s = std::sqrt(tone);
    if (s < 0.33f) {
        return 0;
    }
    if (s < 0.5f) {
        return 1;
    }
    if (s < 0.8f) {
        return 2;
    }
    if (s < 0.9f) {
        return 3;
    }
    return 4;
}

// The uniforms and helpers of the effect header, for one output.
class Shader {
public:
    Shader(const InputTexture& input, int width, int height, const PosterizeSettings& settings)
        : in_(input), resX_(float(width)), resY_(float(height)), settings_(settings),
          maxX_(input.uvMaxX()), maxY_(input.uvMaxY()) {}

    // Half a texel inside the used area, so texels beyond the frame never enter the filter.
    Vec4 srcPM(float u, float v) const {
        // For a 512-wide texture holding 400 columns, halfX is about 0.00098 and maxX is 0.78125.
        const float halfX = 0.5f / float(in_.width);
        const float halfY = 0.5f / float(in_.height);
        return sampleLinear(in_, clampf(clampf(u, 0.0f, 1.0f) * maxX_, halfX, maxX_ - halfX),
                            clampf(clampf(v, 0.0f, 1.0f) * maxY_, halfY, maxY_ - halfY));
    }

    Vec3 srcRGB(float u, float v) const {
        const Vec4 c = srcPM(u, v);
        // Near-zero alpha would blow up the division, so transparent texels read as black.
        if (c.a > 0.0001f) {
            return {c.r / c.a, c.g / c.a, c.b / c.a};
        }
        return {0.0f, 0.0f, 0.0f};
    }

    float scanV(float pxX, float amount) const {
        // At 1080 rows, 1080/640 = 1.69 rises to 2, so the cosine alternates 1 and -1: even
        // columns get the full darkening and odd columns none. Above 1280 rows the period grows.
        const float per = std::max(2.0f, resY_ / 640.0f);
        // At the pixel's left edge, as the shader takes it.
        const float s = 0.5f + 0.5f * std::cos(6.2831853f * std::floor(pxX) / per);
        return 1.0f - amount * 0.22f * s;
    }

    float tone(float u, float v, float r) const {
        const float dx = r / resX_;
        const float dy = r / resY_;
        // The weights sum to 0.4 + 4 × 0.15 = 1, so a flat input keeps its luma.
        return 0.4f * fxLuma(srcRGB(u, v)) +
               0.15f * (fxLuma(srcRGB(u + dx, v)) + fxLuma(srcRGB(u - dx, v)) +
                        fxLuma(srcRGB(u, v + dy)) + fxLuma(srcRGB(u, v - dy)));
    }

    Vec4 effect(float u, float v) const {
        const float* p = settings_.params;
        const float pxX = u * resX_;
        const float pxY = v * resY_;
        const float unit = std::min(resX_, resY_) / 1080.0f;
        const float a = srcPM(u, v).a;

        const float r = mixf(0.5f, 6.0f, p[3]) * unit;
        // Rounds to 2..5 levels: p[1] 0.4 gives floor(3.7) = 3, 0.6 gives 4 and 1.0 gives 5.
        const int n = int(std::floor(mixf(2.0f, 5.0f, p[1]) + 0.5f));

        const float cell = std::max(1.0f, 1.4f * unit);
        // Time is taken in tenths of a second, so the grain changes ten times a second; at time 0
        // it adds nothing.
        const float timeShift = std::floor(settings_.time * 10.0f) * 11.0f;
        const float g =
            (fxHash12(std::floor(pxX / cell) + timeShift, std::floor(pxY / cell) + timeShift) -
             0.5f) *
            0.10f * p[5];

        const float shift = (p[2] - 0.5f) * 0.5f;
        // The 0.999 cap keeps floor(tone × n) below n.
        const float l = clampf(tone(u, v, r) + shift + g, 0.0f, 0.999f);

        const float offset = mixf(0.0f, 12.0f, p[4]);
        const float offX = 1.0f * offset * unit / resX_;
        const float offY = -0.7f * offset * unit / resY_;
        const float lo = clampf(tone(u + offX, v + offY, r) + shift + g, 0.0f, 0.999f);

        const int set = int(p[0] + 0.5f);
        const int i = level(l, n);
        const int io = level(lo, n);
        // Fewer than five levels are spread over the five inks. With n 3, level 1 becomes ink 2
        // and level 2 becomes ink 4.
        const int map5 =
            n == 5 ? i : int(std::floor(float(i) * 4.0f / float(std::max(n - 1, 1)) + 0.5f));

        Vec3 col = ink(set, map5);
        // Where the shifted tone is level 0 but this pixel is not, the ink is pulled towards ink 0
        // times itself.
        if (io == 0 && i != 0) {
            col = mix3(col, ink(set, 0) * col * 1.4f, 0.55f);
        }
        col = col * scanV(pxX, p[6]);
        // Alpha comes from the centre sample only, not from the blur taps.
        return {col.x * a, col.y * a, col.z * a, a};
    }

    // The effect main: the clamped effect result cross-faded with the unprocessed input.
    Vec4 main(float u, float v) const {
        const Vec4 o = effect(u, v);
        const Vec4 s = srcPM(u, v);
        const float m = clampf(settings_.mix, 0.0f, 1.0f);
        return {mixf(s.r, clampf(o.r, 0.0f, 1.0f), m), mixf(s.g, clampf(o.g, 0.0f, 1.0f), m),
                mixf(s.b, clampf(o.b, 0.0f, 1.0f), m), mixf(s.a, clampf(o.a, 0.0f, 1.0f), m)};
    }

private:
    const InputTexture& in_;
    float resX_, resY_;
    PosterizeSettings settings_;
    float maxX_, maxY_;
};

// A texture coordinate in 1/256 texel steps, shifted to texel centres: the integer part is the
// left (lower) texel, the low eight bits the weight of the next one.
int fixedTexel(float coord, int size) {
    // At the centre of texel 0 of a 4-wide texture, 0.125 × 4 × 256 = 128, which becomes 0 after
    // the shift.
    return int(std::lrint(coord * float(size) * 256.0f)) - 128;
}

int lerp8(int a, int b, int weight) {
    // The +128 rounds the division by 256. With a 0, b 255 and weight 128, the result is (32640 +
    // 128) >> 8 = 128.
    return a + (((b - a) * weight + 128) >> 8);
}

} // namespace

Vec4 sampleLinear(const InputTexture& texture, float s, float t) {
    const int fx = fixedTexel(s, texture.width);
    const int fy = fixedTexel(t, texture.height);
    const int wx = fx & 255;
    const int wy = fy & 255;
    // Clamp to edge: the neighbour of the last texel is that texel itself.
    const int x0 = std::clamp(fx >> 8, 0, texture.width - 1);
    const int x1 = std::clamp((fx >> 8) + 1, 0, texture.width - 1);
    const int y0 = std::clamp(fy >> 8, 0, texture.height - 1);
    const int y1 = std::clamp((fy >> 8) + 1, 0, texture.height - 1);
    const uint8_t* row0 = &texture.rgba[size_t(y0) * size_t(texture.width) * 4];
    const uint8_t* row1 = &texture.rgba[size_t(y1) * size_t(texture.width) * 4];
    float out[4];
    for (int c = 0; c < 4; ++c) {
        const int bottom = lerp8(row0[x0 * 4 + c], row0[x1 * 4 + c], wx);
        const int top = lerp8(row1[x0 * 4 + c], row1[x1 * 4 + c], wx);
        out[c] = float(lerp8(bottom, top, wy)) / 255.0f;
    }
    return {out[0], out[1], out[2], out[3]};
}

std::vector<float> renderPosterize(const InputTexture& input, int width, int height,
                                   const PosterizeSettings& settings) {
    const Shader shader(input, width, height, settings);
    std::vector<float> out(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const float v = (float(y) + 0.5f) / float(height);
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width);
            const Vec4 c = shader.main(u, v);
            float* o = &out[(size_t(y) * size_t(width) + size_t(x)) * 4];
            o[0] = c.r;
            o[1] = c.g;
            o[2] = c.b;
            o[3] = c.a;
        }
    }
    return out;
}

uint8_t toUnorm8(float value) {
    // lrint rounds to nearest under the default rounding mode.
    return uint8_t(std::lrint(clampf(value, 0.0f, 1.0f) * 255.0f));
}

} // namespace reference
