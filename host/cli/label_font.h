// Text for contact-sheet labels, drawn with a TrueType font through stb_truetype: DejaVu Sans
// from Debian's fonts-dejavu-core (or a Windows system font on Windows builds).
#pragma once

#include "host/image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host::cli {

class LabelFont {
public:
    LabelFont();
    ~LabelFont();
    LabelFont(const LabelFont&) = delete;
    LabelFont& operator=(const LabelFont&) = delete;

    // Loads the first font file that exists; throws a failure that says how to install it.
    void load(int pixelHeight);

    int lineHeight() const { return lineHeight_; }
    int width(const std::string& utf8) const;
    // Draws one line with its top at (x, y) into a picture stored top row first, blending the
    // colour by the glyphs' coverage and clipping at the edges and at maxWidth (ending in "…").
    void draw(Image& topFirst, int x, int y, int maxWidth, const std::string& utf8,
              const std::array<uint8_t, 3>& colour) const;

private:
    struct Face;
    std::unique_ptr<Face> face_;
    std::vector<unsigned char> data_;
    float scale_ = 0.0f;
    int ascent_ = 0;
    int lineHeight_ = 0;
};

} // namespace host::cli
