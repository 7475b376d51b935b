// The video codec of an output clip: chosen by the container (the file's extension) and, for
// .mov, by --codec. Says whether the clip keeps alpha and which sizes the codec takes.
#pragma once

#include <string>
#include <vector>

namespace host::cli {

struct VideoCodec {
    std::string name;                   // for messages: "H.264", "HAP Alpha", ...
    std::vector<std::string> arguments; // ffmpeg's output options, frames going in as rgba
    int sizeMultiple = 1;               // both sides must divide by it (2: 4:2:0, 4: HAP's blocks)
    bool keepsAlpha = false;
};

// Throws a usage error for --codec with an output that is not .mov. quality is 1..100.
VideoCodec videoCodecFor(const std::string& path, const std::string& codecOption, int quality);

// Throws a usage error naming --size when width x height does not suit the codec.
void checkVideoSize(const VideoCodec& codec, int width, int height);

} // namespace host::cli
