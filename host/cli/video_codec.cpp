#include "host/cli/video_codec.h"

#include "host/cli/cli_error.h"
#include "host/cli/frame_sequence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace host::cli {

namespace {

std::string lowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// .mov holds what VJ hosts play: HAP (its alpha variant by default) or ProRes 4444. HAP's
// quality is fixed by its texture format.
VideoCodec movCodec(const std::string& codec) {
    if (codec == "hap") {
        return {"HAP", {"-c:v", "hap", "-format", "hap"}, 4, false};
    }
    if (codec == "hapq") {
        return {"HAP Q", {"-c:v", "hap", "-format", "hap_q"}, 4, false};
    }
    if (codec == "prores4444") {
        return {"ProRes 4444",
                {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"},
                1,
                true};
    }
    return {"HAP Alpha", {"-c:v", "hap", "-format", "hap_alpha"}, 4, true};
}

} // namespace

VideoCodec videoCodecFor(const std::string& path, const std::string& codecOption, int quality) {
    const std::string extension = lowerExtension(path);
    if (isFrameSequence(path) && codecOption.empty()) {
        if (extension == ".png") {
            return {"PNG", {"-c:v", "png", "-pix_fmt", "rgba"}, 1, true};
        }
        if (extension == ".jpg" || extension == ".jpeg") {
            // ffmpeg's JPEG scale: 2 is its best, 31 its worst.
            const int scale = int(std::lround(31.0 - 0.29 * quality));
            return {"JPEG", {"-c:v", "mjpeg", "-q:v", std::to_string(scale)}, 1, false};
        }
        return {"ffmpeg's default codec", {}, 1, false};
    }
    if (extension == ".mov") {
        return movCodec(codecOption);
    }
    if (!codecOption.empty()) {
        throw usageError("--codec " + codecOption + " is for .mov outputs; " + path +
                         " gets its container's codec");
    }
    if (extension == ".mp4" || extension == ".m4v" || extension == ".mkv") {
        // Quality 90 is x264's "visually lossless" 18; 1 its worst.
        const int crf = int(std::lround(51.0 - 0.37 * quality));
        return {"H.264",
                {"-c:v", "libx264", "-preset", "medium", "-crf", std::to_string(crf), "-pix_fmt",
                 "yuv420p"},
                2,
                false};
    }
    if (extension == ".webm") {
        // VP9 keeps alpha in WebM (a second, alpha-only stream ffmpeg writes by itself).
        const int crf = int(std::lround(63.0 - 0.33 * quality));
        return {"VP9",
                {"-c:v", "libvpx-vp9", "-crf", std::to_string(crf), "-b:v", "0", "-pix_fmt",
                 "yuva420p"},
                2,
                true};
    }
    return {"ffmpeg's default codec", {}, 1, false}; // whatever the container takes
}

void checkVideoSize(const VideoCodec& codec, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (codec.sizeMultiple == 2 && (width % 2 != 0 || height % 2 != 0)) {
        throw usageError("size " + size + " is odd; H.264 and VP9 need an even width and height " +
                         "(--size)");
    }
    if (codec.sizeMultiple == 4 && (width % 4 != 0 || height % 4 != 0)) {
        throw usageError("size " + size + " does not divide by 4; " + codec.name +
                         " needs a width and height divisible by 4 (--size)");
    }
}

} // namespace host::cli
