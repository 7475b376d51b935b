// RGBA8 pictures in host memory. Rows are stored bottom row first, as GL reads and uploads them;
// picture files are top row first, so loading and saving flip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4 bytes, bottom row first

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}

    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t* pixel(int x, int y) { return rgba.data() + (size_t(y) * size_t(width) + x) * 4; }
    const uint8_t* pixel(int x, int y) const {
        return rgba.data() + (size_t(y) * size_t(width) + x) * 4;
    }
};

// Reverses the row order (bottom-first <-> top-first) in place.
void flipRows(Image& image);
Image flippedRows(const Image& image);

// The picture scaled to width x height (a copy when the size is already that).
Image resizedImage(const Image& image, int width, int height);

// The file types saveImage writes, chosen by the file name's extension (case does not matter).
enum class ImageFileType { Unknown, Png, Jpeg };
ImageFileType imageFileTypeOf(const std::string& path);
constexpr int kDefaultJpegQuality = 90;

// Reads PNG, JPEG, BMP, TGA, GIF (first frame), PSD, PNM and HDR through stb; any channel count is
// expanded to RGBA. The result is bottom row first.
bool loadImage(const std::string& path, Image& image, std::string& error);
// Writes PNG (with alpha) or JPEG (alpha dropped, quality 1..100). The type is given rather than
// read from path, so outputs can go to temporary names first.
bool saveImage(const std::string& path, const Image& image, ImageFileType type, int jpegQuality,
               std::string& error);
inline bool savePng(const std::string& path, const Image& image, std::string& error) {
    return saveImage(path, image, ImageFileType::Png, kDefaultJpegQuality, error);
}

} // namespace host
