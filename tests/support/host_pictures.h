// Pictures for the tests that drive a plug-in through the headless host: a premultiplied test
// card and a pixel-by-pixel comparison of two host images.
#pragma once

#include "host/image.h"
#include "host/test_card.h"

#include <cstddef>
#include <cstdint>

namespace hosttest {

// The host's test card with an alpha ramp across it (40 at the left to 255 at the right),
// colours premultiplied as hosts send them.
inline host::Image premultipliedCard(int width, int height) {
    host::Image card = host::makeTestCard(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = card.pixel(x, y);
            const int alpha = 40 + (215 * x) / (width > 1 ? width - 1 : 1);
            for (int c = 0; c < 3; ++c) {
                p[c] = uint8_t((p[c] * alpha + 127) / 255);
            }
            p[3] = uint8_t(alpha);
        }
    }
    return card;
}

// Number of pixels whose RGBA differs at all; every pixel when the sizes differ.
inline size_t differingPixels(const host::Image& a, const host::Image& b) {
    if (a.width != b.width || a.height != b.height) {
        return size_t(-1);
    }
    size_t count = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        count += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] ||
                 a.rgba[i + 2] != b.rgba[i + 2] || a.rgba[i + 3] != b.rgba[i + 3];
    }
    return count;
}

} // namespace hosttest
