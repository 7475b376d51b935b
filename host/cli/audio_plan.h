// What becomes of a clip's audio in the output container: copied when the container holds its
// codec, otherwise re-encoded to the container's usual codec (AAC for MP4 and MOV, Opus for
// WebM), or dropped: on request, and by containers that hold no audio (GIF).
#pragma once

#include <string>
#include <vector>

namespace host::cli {

struct AudioPlan {
    // None: no audio, or left out on request; Drop: the container holds none (say so).
    enum class Action { None, Copy, Encode, Drop };
    Action action = Action::None;
    std::string codec;                  // what is written, for messages ("AAC", "aac")
    std::vector<std::string> arguments; // ffmpeg's audio options
};

// sourceCodec is ffprobe's name ("aac", "pcm_s16le"); empty when the clip has no audio.
AudioPlan planAudio(const std::string& sourceCodec, const std::string& outputPath, bool dropAudio);

} // namespace host::cli
