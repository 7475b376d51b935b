// The video codec of an output clip: chosen by the container (the file's extension) and, for
// .mov, by --codec. Says whether the clip keeps alpha and which sizes the codec takes.
#pragma once

#include "host/cli/output_pixels.h"

#include <string>
#include <vector>

namespace host::cli {

struct VideoCodec {
    std::string name;                   // for messages: "H.264", "HAP Alpha", ...
    std::vector<std::string> arguments; // ffmpeg's output options, frames going in as rgba
    int sizeMultiple = 1;               // both sides must divide by it (2: 4:2:0, 4: HAP's blocks)
    FileAlpha alpha = FileAlpha::None;
};

// Throws a usage error for --codec with an output that is not .mov. quality is 1..100.
VideoCodec videoCodecFor(const std::string& path, const std::string& codecOption, int quality);

// The smallest size from width x height up that the codec takes: the frames are padded to it.
struct PaddedSize {
    int width = 0;
    int height = 0;
};
PaddedSize paddedVideoSize(const VideoCodec& codec, int width, int height);

// ffmpeg's filter that pads a frame of width x height at the right and bottom to size: transparent
// where the codec keeps alpha, black where it does not.
std::string paddingFilter(const PaddedSize& size);

// The line that says why and how frames of width x height are padded to size.
std::string paddingNote(const VideoCodec& codec, int width, int height, const PaddedSize& size);

} // namespace host::cli
