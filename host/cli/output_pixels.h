// How a command turns the frames it reads back (premultiplied) into the pixels of its output
// file: straight alpha for a file that keeps alpha, otherwise composited over a backdrop (black,
// or what --flatten names; --flatten flattens any output).
#pragma once

#include "host/cli/backdrop.h"
#include "host/image.h"

#include <optional>
#include <string>

namespace host::cli {

// How much of a frame's alpha the output file keeps.
enum class FileAlpha {
    None,
    OneLevel, // opaque or transparent (GIF)
    Full,
};

class OutputPixels {
public:
    OutputPixels(FileAlpha fileAlpha, const std::optional<Backdrop>& flatten);

    void convert(Image& frame); // bottom row first
    // One line on stderr when a frame with alpha below 255 went over black because the output
    // keeps no alpha (nothing when --flatten chose the backdrop).
    // For a file of one alpha level, one line when a partly transparent pixel was made opaque or
    // transparent.
    void warnIfFlattened(const std::string& output) const;

private:
    std::optional<Backdrop> backdrop_; // none: straight alpha
    bool chosen_;                      // the backdrop came from --flatten
    bool oneLevel_;
    bool flattenedAlpha_ = false;
    bool roundedAlpha_ = false;
};

} // namespace host::cli
