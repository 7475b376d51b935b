#include "host/image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

namespace host {

void flipRows(Image& image) {
    const size_t rowBytes = size_t(image.width) * 4;
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(image.rgba.begin() + std::ptrdiff_t(size_t(top) * rowBytes),
                         image.rgba.begin() + std::ptrdiff_t(size_t(top + 1) * rowBytes),
                         image.rgba.begin() + std::ptrdiff_t(size_t(bottom) * rowBytes));
    }
}

Image flippedRows(const Image& image) {
    Image flipped = image;
    flipRows(flipped);
    return flipped;
}

bool loadPng(const std::string& path, Image& image, std::string& error) {
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        error = "cannot read " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }
    image = Image(width, height);
    std::memcpy(image.rgba.data(), pixels, image.rgba.size());
    stbi_image_free(pixels);
    flipRows(image); // PNG rows run top to bottom, GL rows bottom to top
    return true;
}

bool savePng(const std::string& path, const Image& image, std::string& error) {
    if (image.empty()) {
        error = "empty image";
        return false;
    }
    const Image topFirst = flippedRows(image);
    if (stbi_write_png(path.c_str(), topFirst.width, topFirst.height, 4, topFirst.rgba.data(),
                       topFirst.width * 4) == 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace host
