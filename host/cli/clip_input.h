// The input of a command that reads a clip through ffmpeg: a clip file, or numbered pictures
// ("frames/f_%05d.png"). Numbered pictures are read from their lowest number on, every frame found
// in order: when the numbering has gaps, ffmpeg reads them through a hidden folder of links
// numbered without gaps, which goes with this object. POSIX only.
#pragma once

#include "host/cli/clip_probe.h"
#include "host/image.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace host::cli {

class ClipInput {
public:
    // Checks that there is something to read: throws a failure for no such file or no frame of
    // the pattern. Numbered pictures go in at fps (kSequenceFps when not given), and one line on
    // stderr names the first gap in their numbering.
    ClipInput(const std::string& path, std::optional<double> fps);
    ClipInput(const ClipInput&) = delete;
    ClipInput& operator=(const ClipInput&) = delete;

    static constexpr double kSequenceFps = 25.0; // numbered pictures without --fps

    bool isSequence() const { return sequence_; }
    // Runs ffprobe (its full path) on the input; throws a failure when it is not a clip.
    const ClipInfo& probe(const std::string& ffprobe);
    const ClipInfo& info() const { return info_; } // after probe()
    // ffmpeg's options and input for it: "-start_number N -framerate F -i file:PATH" for numbered
    // pictures, "-i file:PATH" for a clip.
    std::vector<std::string> inputArguments() const;
    // ffmpeg (its full path) decoding the video into raw RGBA frames of width x height, top row
    // first, at rate (repeating or dropping frames to it); the output ("-" for a pipe) follows.
    std::vector<std::string> decoderArguments(const std::string& ffmpeg, int width, int height,
                                              const std::string& rate) const;

    // After probe(): the first frames at width x height and the clip's rate, bottom row first and
    // premultiplied as a plug-in takes them, at most maxFrames of them. Throws a failure when
    // ffmpeg cannot decode any.
    std::vector<Image> readFrames(const std::string& ffmpeg, int width, int height,
                                  size_t maxFrames) const;

private:
    // A folder removed with its files when it goes, also when the constructor throws.
    struct TemporaryFolder {
        std::string path;
        ~TemporaryFolder();
    };

    TemporaryFolder links_;
    std::string path_;     // as the user gave it
    std::string readPath_; // what ffmpeg reads: the path, or the pattern of the links
    std::vector<std::string> inputOptions_;
    bool sequence_ = false;
    ClipInfo info_;
};

} // namespace host::cli
