// What ffprobe tells about a clip: the first video stream's size, frame rate and frame count,
// and whether there is audio to copy.
#pragma once

#include <string>
#include <vector>

namespace host::cli {

struct ClipInfo {
    int width = 0;
    int height = 0;
    std::string rate; // exact, as ffmpeg writes it ("30/1", "30000/1001")
    double fps = 0.0;
    int frames = 0; // 0 when neither the container nor the duration tell
    // The frame timing varies: the clip is resampled to its average rate, which repeats or drops
    // frames, so frames is only the stored count.
    bool variableRate = false;
    bool hasAudio = false;
    std::string audioCodec; // the first audio stream's, as ffprobe names it ("aac")
    bool vp9Alpha = false;  // VP9 with an alpha stream (WebM's alpha_mode tag)
};

// A rate as ffmpeg takes it: "25", "29.97".
std::string rateText(double fps);

// Runs ffprobe (its full path) on the clip, with the input options ffmpeg reads it with (the
// first number and rate of numbered pictures). Throws a failure when it is no clip ffmpeg reads
// or has no video.
ClipInfo probeClip(const std::string& ffprobe, const std::string& path,
                   const std::vector<std::string>& inputOptions);

} // namespace host::cli
