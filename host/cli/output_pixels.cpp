#include "host/cli/output_pixels.h"

#include "host/cli/straight_alpha.h"

#include <cstdio>

namespace host::cli {

OutputPixels::OutputPixels(bool fileKeepsAlpha, const std::optional<Backdrop>& flatten)
    : backdrop_(flatten), chosen_(flatten.has_value()) {
    if (!fileKeepsAlpha && !backdrop_) {
        backdrop_ = Backdrop{}; // black: premultiplied colour over black is the colour itself
    }
}

void OutputPixels::convert(Image& frame) {
    if (backdrop_) {
        flattenedAlpha_ = flattenOnto(frame, *backdrop_) || flattenedAlpha_;
    } else {
        unpremultiply(frame);
    }
}

void OutputPixels::warnIfFlattened(const std::string& output) const {
    if (flattenedAlpha_ && !chosen_) {
        std::fprintf(stderr,
                     "qorfx-host: warning: %s keeps no alpha, so its transparent parts are "
                     "composited over black (--flatten #RRGGBB or checker for another backdrop)\n",
                     output.c_str());
    }
}

} // namespace host::cli
