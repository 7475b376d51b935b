// The real photos the subject analysis is checked on, framed as the reference masks in
// tests/fixtures/nn were made, and those reference masks. The photos come from Debian's
// python3-skimage (public domain); pictures are bottom row first, as the host uploads them.
#pragma once

#include "host/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace subjecttest {

// A mask at the analysis size, top row first (row 0 is the top of the picture), as the
// reference files store them: one byte per pixel.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> values;

    uint8_t at(int x, int row) const { return values[size_t(row) * size_t(width) + size_t(x)]; }
};

// The astronaut photo's 512 x 288 band from row 112, scaled to 1280 x 720: a wide frame, analysed
// at 256 x 144 (reference astro_wide_maskA.u8).
bool astronautWide(host::Image& picture, std::string& error);
// The whole 512 x 512 astronaut photo: a square frame, analysed at 256 x 256 (astro_sq_maskA.u8).
bool astronautSquare(host::Image& picture, std::string& error);
// The rocket photo, no person in it, scaled to 512 x 512 (rocket_sq_maskA.u8).
bool rocketSquare(host::Image& picture, std::string& error);

// A reference person probability from tests/fixtures/nn, value / 255.
bool referenceMask(const char* fileName, int width, int height, Mask& mask, std::string& error);

// The picture with a soft-edged transparent background outside an ellipse that has nothing to do
// with the person in it; colour premultiplied, as hosts deliver it.
host::Image withTransparentBackground(const host::Image& picture);
// The alpha of each pixel, bottom row first.
std::vector<uint8_t> alphaOf(const host::Image& picture);

// The astronaut as the end-to-end suites frame it, with the reference mask of that framing.
struct AstronautFraming {
    const char* name;
    bool (*picture)(host::Image&, std::string&);
    const char* reference;
    int analysisWidth;
    int analysisHeight;
    bool faceInFrame; // the wide band cuts the face off at the eyes: no detector finds it there
};

// The wide and the square framing.
extern const AstronautFraming kAstronautFramings[2];

// The framing's picture and its reference mask.
bool loadFraming(const AstronautFraming& framing, host::Image& picture, Mask& reference,
                 std::string& error);

} // namespace subjecttest
