/*
 * Turns each premultiplied frame into the pixels an output file stores, and remembers what that
 * cost so warnIfFlattened can report it once after the last frame. The constructor fixes the path
 * for every frame: a backdrop to composite over, or straight alpha, cut to one level for a
 * one-level file.
 */
#include "host/cli/output_pixels.h"

#include "host/cli/straight_alpha.h"

#include <cstdio>

namespace host::cli {

OutputPixels::OutputPixels(FileAlpha fileAlpha, const std::optional<Backdrop>& flatten)
    : backdrop_(flatten), chosen_(flatten.has_value()),
      oneLevel_(fileAlpha == FileAlpha::OneLevel) {
    // Without --flatten, a file that keeps no alpha still gets a backdrop, and chosen_ stays false
    // so the warning applies.
    if (fileAlpha == FileAlpha::None && !backdrop_) {
        backdrop_ = Backdrop{}; // black: premultiplied colour over black is the colour itself
    }
}

void OutputPixels::convert(Image& frame) {
    if (backdrop_) {
        // The call comes before || so every frame is converted; with the flag first, frames after
        // the first flagged one would be skipped.
        flattenedAlpha_ = flattenOnto(frame, *backdrop_) || flattenedAlpha_;
    } else {
        unpremultiply(frame);
        roundedAlpha_ = (oneLevel_ && alphaToOneLevel(frame)) || roundedAlpha_;
    }
}

void OutputPixels::warnIfFlattened(const std::string& output) const {
    if (flattenedAlpha_ && !chosen_) {
        std::fprintf(stderr,
                     "qorfx-host: warning: %s keeps no alpha, so its transparent parts are "
                     "composited over black (--flatten #RRGGBB or checker for another backdrop)\n",
                     output.c_str());
    }
    if (roundedAlpha_) {
        std::fprintf(stderr,
                     "qorfx-host: %s keeps one level of transparency: partly transparent pixels "
                     "are opaque from half alpha up, transparent below\n",
                     output.c_str());
    }
}

} // namespace host::cli
