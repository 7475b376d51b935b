/*
 * Measures and draws single lines of UTF-8 label text with stb_truetype. load reads the first font
 * file of a fixed list into data_, sets up the font info in the hidden Face, and derives the
 * scale, ascent and line height for a pixel height. width and draw both decode the text into code
 * points and add up the glyph advances, kerning included. draw also shortens the text to fit and
 * blends each glyph's coverage bitmap into the picture. load must succeed before width or draw is
 * called, and data_ must stay unchanged afterwards, because stb_truetype reads the font from that
 * buffer.
 */
#include "host/cli/label_font.h"

#include "host/cli/cli_error.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host::cli {

namespace {

// Tried in this order and the first readable file is used; the error message for a missing font
// names only the first.
constexpr std::array<const char*, 3> kFontFiles{
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "C:/Windows/Fonts/segoeui.ttf",
    "C:/Windows/Fonts/arial.ttf",
};
constexpr char32_t kEllipsis = U'\u2026';

// Returns false for a missing, empty or short-read file, and load then moves on to the next path;
// data_ holds whatever was read last.
bool readFile(const char* path, std::vector<unsigned char>& data) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    data.resize(size > 0 ? size_t(size) : 0);
    const bool complete = size > 0 && std::fread(data.data(), 1, data.size(), file) == data.size();
    std::fclose(file);
    return complete;
}

// Code points of UTF-8 text; a truncated sequence's lead byte stands for itself.
std::u32string decodeUtf8(const std::string& text) {
    std::u32string points;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte sets the sequence length: 0xF0 and above starts 4 bytes, 0xE0 starts 3,
        // 0xC0 starts 2. ASCII and stray continuation bytes count as one byte.
        const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // Here the sequence would reach past the end of the text, so only its lead byte is kept.
        if (i + extra >= text.size()) {
            points.push_back(lead);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits (0x1F, 0x0F or 0x07). For example, "é" is C3
        // A9: 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
        char32_t point = extra == 0 ? lead : char32_t(lead & (0x3F >> extra));
        for (size_t k = 1; k <= extra; ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        points.push_back(point);
        i += extra + 1;
    }
    return points;
}

// The pen's advance after the glyph at i, kerning towards the next one included.
float advanceAfter(const stbtt_fontinfo& font, float scale, const std::u32string& points,
                   size_t i) {
    int advance = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&font, int(points[i]), &advance, &bearing);
    // The advance comes in font units; scale turns it into pixels.
    float pixels = float(advance) * scale;
    if (i + 1 < points.size()) {
        pixels +=
            scale * float(stbtt_GetCodepointKernAdvance(&font, int(points[i]), int(points[i + 1])));
    }
    return pixels;
}

// The last glyph has no kerning, because advanceAfter adds kerning only towards a following glyph.
float lineWidth(const stbtt_fontinfo& font, float scale, const std::u32string& points) {
    float width = 0.0f;
    for (size_t i = 0; i < points.size(); ++i) {
        width += advanceAfter(font, scale, points, i);
    }
    return width;
}

} // namespace

struct LabelFont::Face {
    stbtt_fontinfo info{};
};

// Face is allocated here, so that users of the header do not need stb_truetype's types.
LabelFont::LabelFont() : face_(std::make_unique<Face>()) {}
LabelFont::~LabelFont() = default;

void LabelFont::load(int pixelHeight) {
    for (const char* path : kFontFiles) {
        if (!readFile(path, data_)) {
            continue;
        }
        const int offset = stbtt_GetFontOffsetForIndex(data_.data(), 0);
        // A file that exists but does not parse throws instead of falling through to the next
        // path.
        if (offset < 0 || stbtt_InitFont(&face_->info, data_.data(), offset) == 0) {
            throw failure(std::string("the label font ") + path + " is damaged");
        }
        // stb_truetype's scale makes the ascent-to-descent span equal to pixelHeight.
        scale_ = stbtt_ScaleForPixelHeight(&face_->info, float(pixelHeight));
        int ascent = 0;
        int descent = 0;
        int gap = 0;
        stbtt_GetFontVMetrics(&face_->info, &ascent, &descent, &gap);
        // The ascent is rounded up; draw puts the baseline at y + ascent_. The descent is
        // negative, so ascent - descent + gap spans a whole line.
        ascent_ = int(std::ceil(float(ascent) * scale_));
        lineHeight_ = int(std::ceil(float(ascent - descent + gap) * scale_));
        return;
    }
    throw failure(std::string("the label font ") + kFontFiles[0] +
                  " is not installed (apt-get install fonts-dejavu-core)");
}

int LabelFont::width(const std::string& utf8) const {
    // Rounded up, so that text measured at w pixels fits a box w pixels wide.
    return int(std::ceil(lineWidth(face_->info, scale_, decodeUtf8(utf8))));
}

void LabelFont::draw(Image& topFirst, int x, int y, int maxWidth, const std::string& utf8,
                     const std::array<uint8_t, 3>& colour) const {
    std::u32string points = decodeUtf8(utf8);
    if (lineWidth(face_->info, scale_, points) > float(maxWidth)) {
        // Shortened until the text and an ellipsis fit.
        points.push_back(kEllipsis);
        // The character just before the ellipsis is removed until the line fits. The loop stops at
        // the ellipsis alone, which is drawn even when it is wider than maxWidth.
        while (points.size() > 1 && lineWidth(face_->info, scale_, points) > float(maxWidth)) {
            points.erase(points.size() - 2, 1);
        }
    }
    std::vector<unsigned char> glyph;
    float penX = float(x);
    for (size_t i = 0; i < points.size(); ++i) {
        const int point = int(points[i]);
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        // The box is relative to the baseline, so y0 is negative for the parts above it.
        stbtt_GetCodepointBitmapBox(&face_->info, point, scale_, scale_, &x0, &y0, &x1, &y1);
        const int w = x1 - x0;
        const int h = y1 - y0;
        if (w > 0 && h > 0) {
            glyph.assign(size_t(w) * size_t(h), 0);
            stbtt_MakeCodepointBitmap(&face_->info, glyph.data(), w, h, w, scale_, scale_, point);
            // The pen position stays a float, so rounding does not add up along the line; it is
            // rounded only to place each glyph.
            const int left = int(std::lround(penX)) + x0;
            const int top = y + ascent_ + y0;
            for (int gy = 0; gy < h; ++gy) {
                for (int gx = 0; gx < w; ++gx) {
                    const int px = left + gx;
                    const int py = top + gy;
                    // Each pixel is clipped on its own, so glyphs that stick out past the
                    // picture's edges are drawn partly.
                    if (px < 0 || py < 0 || px >= topFirst.width || py >= topFirst.height) {
                        continue;
                    }
                    const unsigned coverage = glyph[size_t(gy) * size_t(w) + size_t(gx)];
                    uint8_t* pixel = topFirst.pixel(px, py);
                    for (size_t c = 0; c < 3; ++c) {
                        // A linear blend, rounded by +127. For example, coverage 128 over 0 with
                        // colour 255 gives (32640 + 127) / 255 = 128; coverage 255 gives the
                        // colour and 0 leaves the pixel unchanged.
                        pixel[c] = uint8_t(
                            (pixel[c] * (255 - coverage) + colour[c] * coverage + 127) / 255);
                    }
                }
            }
        }
        // The advance is taken from the shortened points, so the kerning towards the ellipsis
        // counts too.
        penX += advanceAfter(face_->info, scale_, points, i);
    }
}

} // namespace host::cli
