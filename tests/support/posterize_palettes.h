// The posterize effect's six palettes ("Inks"), written out for the tests independently of the
// shader text: the render reference prints with them and the targeted renders expect them.
#pragma once

#include <array>

namespace reference {

using Ink = std::array<float, 3>; // linear RGB

// In the order the options list names them, darkest ink first.
inline constexpr Ink kPosterizePalettes[6][5] = {
    {{0.027f, 0.106f, 0.875f},
     {0.459f, 0.035f, 0.314f},
     {0.831f, 0.125f, 0.149f},
     {0.824f, 0.478f, 0.498f},
     {0.918f, 0.627f, 0.635f}}, // Riso Red/Blue
    {{0.05f, 0.05f, 0.10f},
     {0.0f, 0.42f, 0.85f},
     {0.93f, 0.10f, 0.45f},
     {1.0f, 0.85f, 0.05f},
     {0.98f, 0.96f, 0.90f}}, // Pop Art
    {{0.02f, 0.04f, 0.25f},
     {0.05f, 0.18f, 0.62f},
     {0.20f, 0.42f, 0.88f},
     {0.55f, 0.72f, 0.98f},
     {0.90f, 0.95f, 1.0f}}, // Mono Blue
    {{0.20f, 0.02f, 0.25f},
     {0.62f, 0.05f, 0.35f},
     {0.95f, 0.30f, 0.20f},
     {1.0f, 0.62f, 0.20f},
     {1.0f, 0.90f, 0.60f}}, // Sunset
    {{0.02f, 0.15f, 0.18f},
     {0.0f, 0.45f, 0.42f},
     {0.20f, 0.75f, 0.62f},
     {0.62f, 0.92f, 0.80f},
     {0.95f, 0.98f, 0.94f}}, // Mint
    {{0.05f, 0.0f, 0.15f},
     {0.55f, 0.0f, 0.95f},
     {1.0f, 0.0f, 0.55f},
     {0.0f, 0.95f, 0.85f},
     {0.95f, 1.0f, 0.20f}}, // Neon
};

} // namespace reference
