/*
 * Opens a clip file or a pattern of numbered pictures, probes it with ffprobe and decodes its
 * first frames into images as a plug-in takes them. The constructor settles what ffmpeg reads
 * (readPath_) and with which options. probe() must run before decoderArguments() and readFrames(),
 * which use info_'s rate and VP9 alpha flag. A numbering with gaps is read through links in a
 * temporary folder, numbered from 1, which links_ removes when the object goes.
 */
#include "host/cli/clip_input.h"

#include "host/cli/cli_error.h"
#include "host/cli/counted.h"
#include "host/cli/frame_sequence.h"
#include "host/cli/input_picture.h"
#include "host/cli/straight_alpha.h"
#include "host/cli/subprocess.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace host::cli {

namespace fs = std::filesystem;

namespace {

// The line about a numbering with gaps (numbers sorted, at least one gap): the first gap by its
// files, and how many numbers are missing.
std::string gapNote(const std::string& pattern, const std::vector<int>& numbers) {
    // For example, the numbers 1 2 5 6 9 give two gaps, the first from 3 to 4 at index 2, with 4
    // numbers missing in all.
    int gaps = 0;
    int missing = 0;
    size_t first = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        const int skipped = numbers[i] - numbers[i - 1] - 1;
        if (skipped > 0) {
            first = gaps == 0 ? i : first;
            ++gaps;
            missing += skipped;
        }
    }
    // The caller guarantees at least one gap, so first is at least 1 here.
    const int from = numbers[first - 1] + 1;
    const int to = numbers[first] - 1;
    const auto name = [&](int n) { return fs::path(frameFile(pattern, n)).filename().string(); };
    const std::string firstGap = from == to ? name(from) : name(from) + " to " + name(to);
    const std::string howMany = gaps == 1 ? counted(missing, "number") + " missing"
                                          : "the first of " + std::to_string(gaps) + " gaps, " +
                                                counted(missing, "number") + " missing in all";
    return pattern + " has gaps in its numbering: no " + firstGap + " (" + howMany + "); all " +
           counted(static_cast<long long>(numbers.size()), "frame") + " are read in order";
}

} // namespace

ClipInput::ClipInput(const std::string& path, std::optional<double> fps)
    : path_(path), readPath_(path), sequence_(isFrameSequence(path)) {
    // A plain clip keeps inputOptions_ empty; probeClip only looks at packet timestamps for such
    // an input.
    if (!sequence_) {
        checkReadableInput(path, "clip");
        return;
    }
    const std::vector<int> numbers = frameNumbers(path);
    if (numbers.empty()) {
        throw failure("input " + path + " has no frames: no file such as " + frameFile(path, 1) +
                      " exists");
    }
    int start = numbers.front();
    // The span differs from the count only when numbers are missing: 3, 4 and 7 span 5 numbers but
    // are 3 files.
    if (numbers.back() - numbers.front() + 1 != static_cast<int>(numbers.size())) {
        // ffmpeg stops at the first gap: it reads links to the frames, numbered from 1 on.
        static std::atomic<int> serial{0};
        std::error_code code;
        const fs::path folder =
            fs::temp_directory_path(code) /
            ("qorfx-frames-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        // create_directory answers false for a folder that already exists, which is refused like
        // any error.
        if (code || !fs::create_directory(folder, code)) {
            throw failure("cannot make a folder for the frames of " + path + ": " + code.message());
        }
        // links_ owns the folder before any link is made, so the throw below still removes it.
        links_.path = folder.string();
        const std::string extension = fs::path(path).extension().string();
        const std::string links = (folder / ("%09d" + extension)).string();
        // Each link points at an absolute path so that it resolves from the temporary folder, and
        // the loop stops at the first error.
        for (size_t i = 0; i < numbers.size() && !code; ++i) {
            fs::create_symlink(fs::absolute(frameFile(path, numbers[i]), code),
                               frameFile(links, static_cast<int>(i) + 1), code);
        }
        if (code) {
            throw failure("cannot link the frames of " + path + ": " + code.message());
        }
        readPath_ = links;
        // The links start at 1 whatever the first real number is.
        start = 1;
        std::fprintf(stderr, "qorfx-host: %s\n", gapNote(path, numbers).c_str());
    }
    inputOptions_ = {"-start_number", std::to_string(start), "-framerate",
                     rateText(fps.value_or(kSequenceFps))};
}

const ClipInfo& ClipInput::probe(const std::string& ffprobe) {
    // ffprobe gets the same path and options as ffmpeg, so the size and rate it reports are those
    // of what is decoded.
    info_ = probeClip(ffprobe, readPath_, inputOptions_);
    return info_;
}

ClipInput::TemporaryFolder::~TemporaryFolder() {
    if (!path.empty()) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

std::vector<std::string> ClipInput::inputArguments() const {
    std::vector<std::string> arguments = inputOptions_;
    arguments.insert(arguments.end(), {"-i", "file:" + readPath_});
    return arguments;
}

std::vector<std::string> ClipInput::decoderArguments(const std::string& ffmpeg, int width,
                                                     int height, const std::string& rate) const {
    std::vector<std::string> arguments{ffmpeg, "-nostdin", "-v", "error"};
    // ffmpeg's own VP9 decoder drops a WebM clip's alpha; libvpx's keeps it.
    if (info_.vp9Alpha) {
        arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9"});
    }
    const std::vector<std::string> input = inputArguments();
    arguments.insert(arguments.end(), input.begin(), input.end());
    // Scaling to width x height makes every frame on the pipe exactly width * height * 4 RGBA
    // bytes, the size readFrames reads each time.
    arguments.insert(arguments.end(),
                     {"-map", "0:v:0", "-vf",
                      "scale=" + std::to_string(width) + ":" + std::to_string(height), "-r", rate,
                      "-f", "rawvideo", "-pix_fmt", "rgba"});
    return arguments;
}

std::vector<Image> ClipInput::readFrames(const std::string& ffmpeg, int width, int height,
                                         size_t maxFrames) const {
    std::vector<std::string> arguments = decoderArguments(ffmpeg, width, height, info_.rate);
    arguments.push_back("-");
    Subprocess decoder;
    std::string error;
    if (!decoder.start(arguments, false, true, error)) {
        throw failure(error);
    }
    std::vector<Image> frames;
    // Anything short of a complete frame ends the loop, so a clip shorter than maxFrames gives
    // fewer frames.
    while (frames.size() < maxFrames) {
        Image frame(width, height);
        if (decoder.read(frame.rgba.data(), frame.rgba.size()) != Subprocess::Transfer::Done) {
            break;
        }
        flipRows(frame); // ffmpeg's rows run top to bottom, GL's bottom to top
        premultiply(frame);
        frames.push_back(std::move(frame));
    }
    if (frames.empty()) {
        // The program is waited for before its error output is summarised.
        decoder.wait();
        throw failure("ffmpeg decoded no frame of " + path_ + ": " + decoder.errorSummary());
    }
    return frames; // the decoder, if still running, is stopped on the way out
}

} // namespace host::cli
