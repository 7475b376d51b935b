/*
 * Converts 8-bit RGBA images in place between straight and premultiplied colour, and cuts alpha to
 * on or off. Each loop steps four bytes per pixel.
 */
#include "host/cli/straight_alpha.h"

#include <algorithm>

namespace host::cli {

void premultiply(Image& image) {
    for (size_t p = 0; p < image.rgba.size(); p += 4) {
        const unsigned a = image.rgba[p + 3];
        if (a == 255) {
            continue;
        }
        for (size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100.
            image.rgba[p + c] = uint8_t((image.rgba[p + c] * a + 127) / 255);
        }
    }
}

void unpremultiply(Image& image) {
    for (size_t p = 0; p < image.rgba.size(); p += 4) {
        const unsigned a = image.rgba[p + 3];
        if (a == 255) {
            continue;
        }
        for (size_t c = 0; c < 3; ++c) {
            // Colour 100 at alpha 128 gives (25500 + 64) / 128 = 199.
            const unsigned straight = a == 0 ? 0 : (image.rgba[p + c] * 255 + a / 2) / a;
            image.rgba[p + c] = uint8_t(std::min(straight, 255u));
        }
    }
}

bool alphaToOneLevel(Image& image) {
    bool partly = false;
    for (size_t p = 0; p < image.rgba.size(); p += 4) {
        const unsigned a = image.rgba[p + 3];
        partly = partly || (a > 0 && a < 255);
        // Alpha 128 and up becomes opaque; below that, all four bytes are zeroed.
        if (a < 128) {
            std::fill_n(image.rgba.begin() + std::ptrdiff_t(p), 4, uint8_t(0));
        } else {
            image.rgba[p + 3] = 255;
        }
    }
    return partly;
}

} // namespace host::cli
