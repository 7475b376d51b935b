/*
 * Loads the test photos, cuts and scales them into the frames the end-to-end suites feed the host,
 * and reads the reference masks as raw byte files. Pictures stay bottom row first as loaded, while
 * masks are read top row first. loadFraming ties each framing's picture function to its reference
 * file and analysis size.
 */
#include "tests/subject_e2e/subject_photos.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace subjecttest {

namespace {

std::string photoPath(const char* name) {
    return std::string(QORFX_PHOTO_DIR) + "/" + name;
}

bool loadPhoto(const char* name, host::Image& picture, std::string& error) {
    if (!host::loadImage(photoPath(name), picture, error)) {
        // The loader's own message is kept, prefixed with the path the photo was looked for at.
        error =
            photoPath(name) + ": " + error + " (install python3-skimage: tools/install-deps.sh)";
        return false;
    }
    return true;
}

// Rows [top, top + height) of a bottom-first picture, counted from its top.
host::Image band(const host::Image& picture, int top, int height) {
    host::Image cut(picture.width, height);
    // With bottom-first rows the band is one contiguous block: for the 512-row astronaut, top 112
    // and height 288 give firstRow 512 - 112 - 288 = 112.
    const int firstRow = picture.height - top - height; // the band's bottom row, bottom first
    const size_t rowBytes = size_t(picture.width) * 4;
    std::copy_n(picture.rgba.begin() + std::ptrdiff_t(size_t(firstRow) * rowBytes),
                size_t(height) * rowBytes, cut.rgba.begin());
    return cut;
}

} // namespace

bool astronautWide(host::Image& picture, std::string& error) {
    host::Image photo;
    if (!loadPhoto("astronaut.png", photo, error)) {
        return false;
    }
    picture = host::resizedImage(band(photo, 112, 288), 1280, 720);
    return true;
}

bool astronautSquare(host::Image& picture, std::string& error) {
    return loadPhoto("astronaut.png", picture, error);
}

bool rocketSquare(host::Image& picture, std::string& error) {
    host::Image photo;
    if (!loadPhoto("rocket.jpg", photo, error)) {
        return false;
    }
    picture = host::resizedImage(photo, 512, 512);
    return true;
}

bool referenceMask(const char* fileName, int width, int height, Mask& mask, std::string& error) {
    const std::string path = std::string(QORFX_FIXTURE_DIR) + "/" + fileName;
    mask.width = width;
    mask.height = height;
    // Zero-filled first, so a short read leaves zeros behind, but the function still reports the
    // failure.
    mask.values.assign(size_t(width) * size_t(height), 0);
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(mask.values.data()), std::streamsize(mask.values.size()));
    const std::streamsize got = file.gcount();
    // Exactly width * height bytes are required: a short file and one with bytes left over both
    // fail, and so does a file that would not open, whose gcount is 0.
    if (got != std::streamsize(mask.values.size()) || file.peek() != EOF) {
        error = path + ": expected " + std::to_string(width * height) + " bytes, read " +
                std::to_string(got) + " or more";
        return false;
    }
    return true;
}

host::Image withTransparentBackground(const host::Image& picture) {
    host::Image out = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // An ellipse right of the centre, its edge fading over a few percent of the frame.
            const double u = (x + 0.5) / picture.width - 0.62;
            const double v = (y + 0.5) / picture.height - 0.45;
            const double r = std::sqrt(u * u / (0.30 * 0.30) + v * v / (0.38 * 0.38));
            // Alpha is 1 inside r = 0.92 and falls linearly to 0 at the ellipse edge r = 1; for
            // example r = 0.96 gives a = 0.5 and alpha 128.
            const double a = std::clamp((1.0 - r) / 0.08, 0.0, 1.0);
            uint8_t* p = out.pixel(x, y);
            const auto alpha = static_cast<uint8_t>(std::lround(a * 255.0));
            for (int c = 0; c < 3; ++c) {
                // Premultiplies with rounding: colour 200 at alpha 128 gives (25600 + 127) / 255 =
                // 100.
                p[c] = static_cast<uint8_t>((p[c] * alpha + 127) / 255);
            }
            p[3] = alpha;
        }
    }
    return out;
}

std::vector<uint8_t> alphaOf(const host::Image& picture) {
    std::vector<uint8_t> alpha(size_t(picture.width) * size_t(picture.height));
    for (size_t i = 0; i < alpha.size(); ++i) {
        // Follows the picture's pixel order, so the result is bottom row first, unlike a Mask.
        alpha[i] = picture.rgba[i * 4 + 3];
    }
    return alpha;
}

const AstronautFraming kAstronautFramings[2] = {
    {"wide_1280x720", astronautWide, "astro_wide_maskA.u8", 256, 144, false},
    {"square_512x512", astronautSquare, "astro_sq_maskA.u8", 256, 256, true},
};

bool loadFraming(const AstronautFraming& framing, host::Image& picture, Mask& reference,
                 std::string& error) {
    // Short-circuits: the reference is read only once the picture loaded, and error holds the
    // message of whichever step failed.
    return framing.picture(picture, error) &&
           referenceMask(framing.reference, framing.analysisWidth, framing.analysisHeight,
                         reference, error);
}

} // namespace subjecttest
