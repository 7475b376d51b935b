/*
 * Chooses what ffmpeg does with the source audio for an output file. No source audio, an explicit
 * drop or a frame sequence yields an empty plan. A listed container that holds no audio drops it;
 * a listed container that does not accept the codec re-encodes it with its encoder; otherwise the
 * stream is copied.
 */
#include "host/cli/audio_plan.h"

#include "host/cli/frame_sequence.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace host::cli {

namespace {

struct ContainerAudio {
    std::string_view extension;
    std::string_view copies; // codecs it holds as they are, space-separated ("*": any, "": none)
    std::string_view encoder;
    std::string_view encodedName;
};

// The usual pairs; a container not listed gets the audio copied and ffmpeg's verdict.
constexpr std::array<ContainerAudio, 6> kContainers{{
    {".mp4", "aac mp3 ac3 eac3 alac opus", "aac", "AAC"},
    {".m4v", "aac mp3 ac3 eac3 alac", "aac", "AAC"},
    {".mov",
     "aac mp3 ac3 eac3 alac pcm_s16le pcm_s16be pcm_s24le pcm_s24be pcm_s32le pcm_s32be "
     "pcm_f32le pcm_f32be pcm_u8",
     "aac", "AAC"},
    {".webm", "opus vorbis", "libopus", "Opus"},
    {".mkv", "*", "", ""},
    {".gif", "", "", ""},
}};

// Walks the space-separated list token by token; "*" matches any codec and an empty list matches
// none. For "opus vorbis" and "vorbis", opus fails, "opus " is removed, then vorbis matches.
bool holds(std::string_view list, std::string_view codec) {
    while (!list.empty()) {
        const size_t end = std::min(list.find(' '), list.size());
        if (list.substr(0, end) == "*" || list.substr(0, end) == codec) {
            return true;
        }
        // The min handles the last token, where find returned npos and end equals the size.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

} // namespace

AudioPlan planAudio(const std::string& sourceCodec, const std::string& outputPath, bool dropAudio) {
    if (sourceCodec.empty() || dropAudio || isFrameSequence(outputPath)) {
        return {}; // numbered pictures hold no sound
    }
    // The extension keeps its dot and is lowered, so ".MP4" finds the ".mp4" entry.
    std::string extension = std::filesystem::path(outputPath).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const ContainerAudio& container : kContainers) {
        // Only ".gif" has an empty list, so it drops the audio.
        if (container.extension == extension && container.copies.empty()) {
            return {AudioPlan::Action::Drop, {}, {}};
        }
        // ".mkv" holds any codec and falls through to Copy; ".webm" with aac is not held, so it
        // encodes with libopus as "Opus".
        if (container.extension != extension || holds(container.copies, sourceCodec) ||
            container.encoder.empty()) {
            continue;
        }
        return {AudioPlan::Action::Encode,
                std::string(container.encodedName),
                {"-c:a", std::string(container.encoder)}};
    }
    // Also reached for extensions missing from the table, whose audio ffmpeg then accepts or
    // refuses.
    return {AudioPlan::Action::Copy, sourceCodec, {"-c:a", "copy"}};
}

} // namespace host::cli
