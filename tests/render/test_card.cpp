#include "test_card.h"

#include <cmath>

namespace reference {
namespace {

uint8_t byteOf(float v) {
    return uint8_t(std::lrint(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

} // namespace

InputTexture makePosterizeCard(int width, int height) {
    InputTexture card;
    card.width = card.contentWidth = width;
    card.height = card.contentHeight = height;
    card.rgba.resize(size_t(width) * size_t(height) * 4);

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width);
            const float v = (float(y) + 0.5f) / float(height);
            // Diagonal colour gradients with a slow ripple, so every tone occurs along curves
            // rather than on whole rows that sit on one level cut.
            float r = 0.03f + 0.94f * u;
            float g = 0.03f + 0.94f * v;
            float b = 0.5f + 0.4f * std::sin(7.3f * u + 4.1f * v);
            float a = 1.0f;
            // Colour patches in a checkerboard over the middle of the frame.
            const int cellX = int(u * 8.0f);
            const int cellY = int(v * 6.0f);
            if (cellX >= 1 && cellX <= 6 && cellY >= 1 && cellY <= 4 && ((cellX + cellY) & 1)) {
                const int k = cellX * 5 + cellY * 3;
                r = 0.1f + 0.8f * float((k * 37) % 11) / 10.0f;
                g = 0.1f + 0.8f * float((k * 53) % 13) / 12.0f;
                b = 0.1f + 0.8f * float((k * 71) % 7) / 6.0f;
            }
            // A band of soft alpha near the top and a transparent hole in the lower left.
            if (v > 0.85f) {
                a = 0.35f + 0.6f * u;
            }
            const float dx = u - 0.12f;
            const float dy = v - 0.15f;
            if (dx * dx + dy * dy < 0.004f) {
                a = 0.0f;
            }
            // Colours travel premultiplied.
            uint8_t* p = &card.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = byteOf(r * a);
            p[1] = byteOf(g * a);
            p[2] = byteOf(b * a);
            p[3] = byteOf(a);
        }
    }
    return card;
}

InputTexture placeInTexture(const InputTexture& frame, int textureWidth, int textureHeight,
                            const uint8_t outside[4]) {
    InputTexture texture;
    texture.width = textureWidth;
    texture.height = textureHeight;
    texture.contentWidth = frame.contentWidth;
    texture.contentHeight = frame.contentHeight;
    texture.rgba.resize(size_t(textureWidth) * size_t(textureHeight) * 4);
    for (int y = 0; y < textureHeight; ++y) {
        for (int x = 0; x < textureWidth; ++x) {
            uint8_t* p = &texture.rgba[(size_t(y) * size_t(textureWidth) + size_t(x)) * 4];
            const bool inside = x < frame.contentWidth && y < frame.contentHeight;
            const uint8_t* src =
                inside ? &frame.rgba[(size_t(y) * size_t(frame.width) + size_t(x)) * 4] : outside;
            for (int c = 0; c < 4; ++c) {
                p[c] = src[c];
            }
        }
    }
    return texture;
}

} // namespace reference
