// What a frame with transparent parts is composited over when its file keeps no alpha (JPEG,
// H.264, HAP without alpha) or when --flatten asks for it: a flat colour, black by default, or a
// grey checkerboard that shows where the frame is transparent.
#pragma once

#include "host/image.h"

#include <array>
#include <cstdint>
#include <string>

namespace host::cli {

struct Backdrop {
    enum class Kind { Colour, Checker };
    Kind kind = Kind::Colour;
    std::array<uint8_t, 3> colour{0, 0, 0};
};

// --flatten's value: "#RRGGBB" (the # may be left out) or "checker". Throws a usage error.
Backdrop parseBackdrop(const std::string& text);

// Composites the premultiplied frame (bottom row first) over the backdrop and makes it opaque;
// the checkerboard starts with a light square at the top left. Answers whether any
// pixel had alpha below 255.
bool flattenOnto(Image& frame, const Backdrop& backdrop);

} // namespace host::cli
