/*
 * Chooses ffmpeg output options, a size multiple and an alpha kind for an output path. The choice
 * depends on the lower-cased extension, on whether the path names a frame sequence, and on the
 * codec option for .mov. The 1..100 quality is mapped linearly onto each encoder's own scale. The
 * padding helpers use sizeMultiple to round frame sizes up, then build the pad filter and the note
 * explaining it.
 */
#include "host/cli/video_codec.h"

#include "host/cli/cli_error.h"
#include "host/cli/frame_sequence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace host::cli {

namespace {

// Only the last extension counts, lower-cased, so "clip.MOV" gives ".mov".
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
        return {"HAP", {"-c:v", "hap", "-format", "hap"}, 4, FileAlpha::None};
    }
    if (codec == "hapq") {
        return {"HAP Q", {"-c:v", "hap", "-format", "hap_q"}, 4, FileAlpha::None};
    }
    if (codec == "prores4444") {
        return {"ProRes 4444",
                {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"},
                1,
                FileAlpha::Full};
    }
    // Any other codec option, including an empty one, gets HAP Alpha; no name is rejected here.
    return {"HAP Alpha", {"-c:v", "hap", "-format", "hap_alpha"}, 4, FileAlpha::Full};
}

} // namespace

VideoCodec videoCodecFor(const std::string& path, const std::string& codecOption, int quality) {
    const std::string extension = lowerExtension(path);
    // A frame sequence with a codec option skips this branch and is handled by extension, like a
    // clip.
    if (isFrameSequence(path) && codecOption.empty()) {
        if (extension == ".png") {
            return {"PNG", {"-c:v", "png", "-pix_fmt", "rgba"}, 1, FileAlpha::Full};
        }
        if (extension == ".jpg" || extension == ".jpeg") {
            // ffmpeg's JPEG scale: 2 is its best, 31 its worst.
            const int scale = int(std::lround(31.0 - 0.29 * quality));
            return {"JPEG", {"-c:v", "mjpeg", "-q:v", std::to_string(scale)}, 1, FileAlpha::None};
        }
        return {"ffmpeg's default codec", {}, 1, FileAlpha::None};
    }
    if (extension == ".mov") {
        return movCodec(codecOption);
    }
    // Containers other than .mov reject any codec option, even one naming their own codec.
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
                FileAlpha::None};
    }
    if (extension == ".webm") {
        // VP9 keeps alpha in WebM (a second, alpha-only stream ffmpeg writes by itself).
        const int crf = int(std::lround(63.0 - 0.33 * quality));
        return {"VP9",
                {"-c:v", "libvpx-vp9", "-crf", std::to_string(crf), "-b:v", "0", "-pix_fmt",
                 "yuva420p"},
                2,
                FileAlpha::Full};
    }
    if (extension == ".gif") {
        // One palette for the whole clip with an entry kept for transparency.
        return {"GIF",
                {"-vf",
                 "split[frames][forPalette];[forPalette]palettegen=reserve_transparent=1[palette];"
                 "[frames][palette]paletteuse=alpha_threshold=128"},
                1,
                FileAlpha::OneLevel};
    }
    return {"ffmpeg's default codec", {}, 1, FileAlpha::None}; // whatever the container takes
}

PaddedSize paddedVideoSize(const VideoCodec& codec, int width, int height) {
    const int multiple = codec.sizeMultiple;
    // Rounds each side up to the multiple: 1001 with multiple 4 gives 1004 / 4 * 4 = 1004, while
    // 1000 stays 1000.
    return {(width + multiple - 1) / multiple * multiple,
            (height + multiple - 1) / multiple * multiple};
}

std::string paddingFilter(const PaddedSize& size) {
    // Black at alpha 0: a codec without alpha keeps the black.
    return "pad=" + std::to_string(size.width) + ":" + std::to_string(size.height) +
           ":0:0:color=black@0";
}

std::string paddingNote(const VideoCodec& codec, int width, int height, const PaddedSize& size) {
    // Multiple 2 is worded as even sides, and any other multiple as divisible by it.
    const std::string need = codec.sizeMultiple == 2 ? "an even width and height"
                                                     : "a width and height divisible by " +
                                                           std::to_string(codec.sizeMultiple);
    return codec.name + " needs " + need + ", so the " + std::to_string(width) + "x" +
           std::to_string(height) + " frames are padded to " + std::to_string(size.width) + "x" +
           std::to_string(size.height) + " at the right and bottom with " +
           (codec.alpha == FileAlpha::None ? "black" : "transparent") + " pixels";
}

} // namespace host::cli
