/*
 * Builds the test input textures from float texels, a per-pixel callback or one colour. Each
 * constructor records the used size and reports a failed texture create as a test failure without
 * stopping, so the object exists even when its texture does not.
 */
#include "tests/support/input_texture.h"

#include <gtest/gtest.h>

namespace gltest {

InputTexture::InputTexture(int width, int height, const std::vector<float>& rgba, bool linear,
                           int usedW, int usedH)
    : usedWidth(usedW > 0 ? usedW : width), usedHeight(usedH > 0 ? usedH : height) {
    EXPECT_TRUE(
        texture.create(width, height, GL_RGBA32F, linear, false, rgba.data(), GL_RGBA, GL_FLOAT));
}

InputTexture::InputTexture(int width, int height, const std::function<Rgba8(int, int)>& pixel)
    : usedWidth(width), usedHeight(height) {
    std::vector<uint8_t> bytes;
    // The loop is row-major with y outer, so byte row y becomes the texture's y-th row from the
    // bottom. Reserving width*height*4 bytes up front means the inserts never regrow the vector.
    bytes.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) { // rows bottom up
        for (int x = 0; x < width; ++x) {
            const Rgba8 p = pixel(x, y);
            bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
        }
    }
    EXPECT_TRUE(texture.create(width, height, GL_RGBA8, true, false, bytes.data()));
}

InputTexture::InputTexture(int width, int height, Rgba8 colour)
    : InputTexture(width, height, [colour](int, int) { return colour; }) {}

} // namespace gltest
