// A CPU model of the posterize shader and the effect main it runs inside, step for step in float32,
// so that the plug-in's GPU output can be compared pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

// A premultiplied RGBA8 texture as the host hands it over: `width` x `height` allocated texels,
// of which the lower-left `contentWidth` x `contentHeight` hold the frame. Rows bottom first.
struct InputTexture {
    int width = 0;
    int height = 0;
    int contentWidth = 0;
    int contentHeight = 0;
    std::vector<uint8_t> rgba;

    float uvMaxX() const { return float(contentWidth) / float(width); }
    float uvMaxY() const { return float(contentHeight) / float(height); }
};

struct Vec4 {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// GL_LINEAR, clamp to edge, at texture coordinates (s, t) in 0..1 of the allocated texture, the
// way llvmpipe filters RGBA8: coordinates rounded to 1/256 texel, 8-bit weights, every lerp
// rounded to 8 bits, x before y.
Vec4 sampleLinear(const InputTexture& texture, float s, float t);

struct PosterizeSettings {
    float params[7] = {0.0f, 1.0f, 0.5f, 0.3f,
                       0.4f, 0.4f, 0.7f}; // the effect's own values, uP[0..6]
    float mix = 1.0f;
    float time = 0.0f; // effect time, seconds
};

// The output a width x height framebuffer receives, premultiplied RGBA in 0..1, rows bottom
// first; fragments at pixel centres.
std::vector<float> renderPosterize(const InputTexture& input, int width, int height,
                                   const PosterizeSettings& settings);

// The framebuffer's RGBA8 conversion of a float value (round to nearest).
uint8_t toUnorm8(float value);

} // namespace reference
