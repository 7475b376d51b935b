/*
 * Turns --flatten's text into a Backdrop, then blends every pixel whose alpha is below 255 over it
 * in place, leaving opaque pixels as they are; flattenOnto's answer tells the caller whether the
 * frame had any transparency to lose.
 */
#include "host/cli/backdrop.h"

#include "host/cli/cli_error.h"

#include <algorithm>
#include <cctype>

namespace host::cli {

namespace {

constexpr int kCheckerSquare = 16; // pixels a side
constexpr uint8_t kCheckerLight = 204;
constexpr uint8_t kCheckerDark = 153;

// The value of a hex digit in either case, or -1 for any other character; the cast to unsigned
// char keeps tolower defined for bytes above 127.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

Backdrop parseBackdrop(const std::string& text) {
    if (text == "checker") {
        return {Backdrop::Kind::Checker, {}};
    }
    const std::string digits = !text.empty() && text.front() == '#' ? text.substr(1) : text;
    Backdrop backdrop;
    // Exactly six digits are needed, so "#FFF" fails; the loop stops at the first bad pair and the
    // throw discards the partly filled colour.
    bool ok = digits.size() == 6;
    for (size_t i = 0; ok && i < 3; ++i) {
        const int high = hexDigit(digits[2 * i]);
        const int low = hexDigit(digits[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        // For example, "#1A80ff" gives 26, 128 and 255.
        backdrop.colour[i] = uint8_t(high * 16 + low);
    }
    if (!ok) {
        throw usageError("bad --flatten '" + text +
                         "': expected a colour #RRGGBB (e.g. #FFFFFF for white) or checker");
    }
    return backdrop;
}

bool flattenOnto(Image& frame, const Backdrop& backdrop) {
    bool hadAlpha = false;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            uint8_t* p = frame.pixel(x, y);
            const unsigned a = p[3];
            if (a == 255) {
                continue;
            }
            hadAlpha = true;
            std::array<uint8_t, 3> under = backdrop.colour;
            if (backdrop.kind == Backdrop::Kind::Checker) {
                // Rows are stored bottom first, so counting from the top makes the top-left square
                // light.
                const int fromTop = frame.height - 1 - y;
                const bool light = (x / kCheckerSquare + fromTop / kCheckerSquare) % 2 == 0;
                under.fill(light ? kCheckerLight : kCheckerDark);
            }
            // Premultiplied colour over an opaque backdrop: c + b * (1 - a).
            for (int c = 0; c < 3; ++c) {
                // For example, with alpha 128, a stored value of 100 and a light square of 204,
                // the backdrop adds (204 * 127 + 127) / 255 = 102, giving 202. The +127 rounds to
                // the nearest value.
                const unsigned sum = p[c] + (under[size_t(c)] * (255 - a) + 127) / 255;
                p[c] = uint8_t(std::min(sum, 255u));
            }
            p[3] = 255;
        }
    }
    return hadAlpha;
}

} // namespace host::cli
