#include "host/image.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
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

Image resizedImage(const Image& image, int width, int height) {
    if (image.width == width && image.height == height) {
        return image;
    }
    Image resized(width, height);
    // Row order does not matter to a resize, so the bottom-first rows go in as they are.
    stbir_resize_uint8(image.rgba.data(), image.width, image.height, 0, resized.rgba.data(), width,
                       height, 0, 4);
    return resized;
}

ImageFileType imageFileTypeOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return ImageFileType::Unknown;
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "png") {
        return ImageFileType::Png;
    }
    if (extension == "jpg" || extension == "jpeg") {
        return ImageFileType::Jpeg;
    }
    return ImageFileType::Unknown;
}

bool loadImage(const std::string& path, Image& image, std::string& error) {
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
    flipRows(image); // files run top to bottom, GL rows bottom to top
    return true;
}

bool saveImage(const std::string& path, const Image& image, ImageFileType type, int jpegQuality,
               std::string& error) {
    if (image.empty()) {
        error = "empty image";
        return false;
    }
    const Image topFirst = flippedRows(image);
    int written = 0;
    switch (type) {
    case ImageFileType::Png:
        written = stbi_write_png(path.c_str(), topFirst.width, topFirst.height, 4,
                                 topFirst.rgba.data(), topFirst.width * 4);
        break;
    case ImageFileType::Jpeg:
        written = stbi_write_jpg(path.c_str(), topFirst.width, topFirst.height, 4,
                                 topFirst.rgba.data(), std::clamp(jpegQuality, 1, 100));
        break;
    case ImageFileType::Unknown:
        error = "no picture type for " + path;
        return false;
    }
    if (written == 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace host
