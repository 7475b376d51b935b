// video: every frame of a clip through the effect. One ffmpeg decodes the clip into raw RGBA
// frames on a pipe, the effect renders each one, and a second ffmpeg encodes the results and
// copies the clip's audio. Frames go to the plug-in at the clip's rate in real time unless
// --fast: the plug-in's own clock and any worker thread then see what a host would show them.
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"

#ifdef _WIN32

namespace host::cli {

int runVideo(const Options&) {
    throw failure("video is not supported on Windows builds: it drives ffmpeg through POSIX pipes");
}

} // namespace host::cli

#else

#include "host/cli/audio_plan.h"
#include "host/cli/clip_input.h"
#include "host/cli/counted.h"
#include "host/cli/effect_run.h"
#include "host/cli/frame_sequence.h"
#include "host/cli/input_picture.h"
#include "host/cli/interrupt.h"
#include "host/cli/output_file.h"
#include "host/cli/output_pixels.h"
#include "host/cli/parameter_values.h"
#include "host/cli/preroll.h"
#include "host/cli/progress.h"
#include "host/cli/session.h"
#include "host/cli/straight_alpha.h"
#include "host/cli/subprocess.h"
#include "host/cli/video_codec.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace host::cli {

namespace {

// How many frames the decoder will hand over: a dry run of it into nothing, whose frame count
// ffmpeg reports. Only a clip of varying rate needs it, whose resampling repeats and drops.
int countDecodedFrames(std::vector<std::string> decodeArgs) {
    decodeArgs.insert(decodeArgs.end(), {"-progress", "pipe:1", "-y", "/dev/null"});
    Subprocess counter;
    std::string error;
    if (!counter.start(decodeArgs, false, true, error)) {
        return 0;
    }
    std::istringstream lines(counter.readAll());
    int frames = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("frame=", 0) == 0) {
            frames = std::atoi(line.c_str() + 6);
        }
    }
    return counter.wait() == 0 ? frames : 0;
}

} // namespace

int runVideo(const Options& options) {
    if (options.in.empty() || options.out.empty()) {
        throw usageError("video needs --in CLIP and --out CLIP");
    }
    // Numbered pictures go in from their lowest number at --fps, 25 per second by default.
    ClipInput input(options.in, options.fps);
    const bool sequenceOut = isFrameSequence(options.out);
    OutputFile output(options.out, sequenceOut);
    const std::string ffmpeg = findProgram("ffmpeg");
    const std::string ffprobe = findProgram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) {
        throw failure("ffmpeg is not installed (apt-get install ffmpeg)");
    }
    ClipInfo clip = input.probe(ffprobe);
    // --fps on a clip: the rate it is resampled to, keeping its length.
    const bool resampled =
        options.fps && !input.isSequence() && std::fabs(*options.fps - clip.fps) > 1e-6;
    const double sourceFps = clip.fps;
    if (options.fps) {
        clip.rate = rateText(*options.fps);
        clip.fps = *options.fps;
    }
    const int width = options.width > 0 ? options.width : clip.width;
    const int height = options.height > 0 ? options.height : clip.height;
    const VideoCodec codec = videoCodecFor(options.out, options.codec, options.quality);
    const PaddedSize padded = paddedVideoSize(codec, width, height);
    const bool padding = padded.width != width || padded.height != height;

    Session session;
    session.open(options.plugin, true);
    const std::vector<ParameterValue> values = session.parseParameters(options.params);
    session.checkSize(width, height, "the video size");

    Image frame(width, height);
    EffectRun run(session, frame, values);
    std::string error;

    // Paths go to ffmpeg as "file:" URLs, so a name with a colon is never taken for a protocol.
    // The decoder scales to the output size and repeats or drops frames to the clip's nominal
    // rate, which is the rate the encoder writes.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> decodeArgs = input.decoderArguments(ffmpeg, width, height, clip.rate);
    int total = clip.frames;
    if (clip.variableRate || resampled) {
        total = countDecodedFrames(decodeArgs);
        const std::string from = clip.variableRate ? "has a varying frame rate"
                                                   : "runs at " + rateText(sourceFps) + " fps";
        std::fprintf(
            stderr, "qorfx-host: %s %s; it is resampled to %s, %s fps, keeping its length: %s\n",
            options.in.c_str(), from.c_str(), options.fps ? "the --fps rate" : "its average rate",
            rateText(clip.fps).c_str(), counted(total, "frame").c_str());
    }
    decodeArgs.push_back("-");
    Subprocess decoder;
    if (!decoder.start(decodeArgs, false, true, error)) {
        throw failure(error);
    }
    std::vector<std::string> encodeArgs{ffmpeg, "-nostdin",   "-v",       "error", "-y",
                                        "-f",   "rawvideo",   "-pix_fmt", "rgba",  "-s",
                                        size,   "-framerate", clip.rate,  "-i",    "-"};
    const std::vector<std::string> audioInput = input.inputArguments();
    encodeArgs.insert(encodeArgs.end(), audioInput.begin(), audioInput.end());
    encodeArgs.insert(encodeArgs.end(), {"-map", "0:v"});
    const AudioPlan audio = planAudio(clip.audioCodec, options.out, options.noAudio);
    if (audio.action == AudioPlan::Action::Copy || audio.action == AudioPlan::Action::Encode) {
        encodeArgs.insert(encodeArgs.end(), {"-map", "1:a"});
        encodeArgs.insert(encodeArgs.end(), audio.arguments.begin(), audio.arguments.end());
    }
    if (audio.action == AudioPlan::Action::Drop) {
        std::fprintf(stderr, "qorfx-host: %s holds no audio, so the clip's audio is left out\n",
                     options.out.c_str());
    }
    if (audio.action == AudioPlan::Action::Encode) {
        std::fprintf(stderr, "qorfx-host: %s holds no %s audio, so the audio is re-encoded to %s\n",
                     options.out.c_str(), clip.audioCodec.c_str(), audio.codec.c_str());
    }
    if (padding) {
        std::fprintf(stderr, "qorfx-host: %s\n", paddingNote(codec, width, height, padded).c_str());
        encodeArgs.insert(encodeArgs.end(), {"-vf", paddingFilter(padded)});
    }
    encodeArgs.insert(encodeArgs.end(), codec.arguments.begin(), codec.arguments.end());
    encodeArgs.push_back("file:" + output.temporaryPath());
    Subprocess encoder;
    if (!encoder.start(encodeArgs, true, false, error)) {
        throw failure(error);
    }

    if (options.fast && !options.quiet) {
        std::fprintf(stderr, "qorfx-host: --fast: frames go to the plug-in as fast as it renders, "
                             "so time-based motion follows the render speed, not the clip's\n");
    }
    Progress progress(Progress::styleFor(options.quiet), total);
    const size_t frameBytes = frame.rgba.size();
    Image rendered(width, height);
    OutputPixels pixels(codec.alpha, options.flatten);
    auto start = std::chrono::steady_clock::now();
    int frames = 0;
    std::string problem;
    while (problem.empty()) {
        const Subprocess::Transfer got = decoder.read(frame.rgba.data(), frameBytes);
        // Ctrl-C reaches ffmpeg too, so an interrupt may show up as the clip's end.
        if (got == Subprocess::Transfer::Interrupted || interrupted()) {
            problem = interruptReason();
            break;
        }
        if (got == Subprocess::Transfer::Ended) {
            break;
        }
        if (got == Subprocess::Transfer::Failed) {
            problem = "ffmpeg stopped decoding " + options.in + " mid-frame";
            break;
        }
        flipRows(frame); // ffmpeg's rows run top to bottom, GL's bottom to top
        premultiply(frame);
        run.updateInput(frame);
        if (frames == 0) {
            try {
                preroll(run, frame, prerollSeconds(options), clip.fps);
            } catch (const CliError& stopped) {
                problem = stopped.what();
                break;
            }
            start = std::chrono::steady_clock::now();
        }
        if (!options.fast) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(frames / clip.fps));
        }
        if (!run.process()) {
            problem = "the plug-in failed frame " + std::to_string(frames + 1);
            break;
        }
        if (HostLog::count() > 0) {
            progress.finish(); // the plug-in's lines go below the bar, which starts again
            printPluginLog();
        }
        run.instance().readOutputInto(rendered);
        pixels.convert(rendered);
        flipRows(rendered);
        const Subprocess::Transfer put = encoder.write(rendered.rgba.data(), frameBytes);
        if (put == Subprocess::Transfer::Interrupted || interrupted()) {
            problem = interruptReason();
        } else if (put == Subprocess::Transfer::Failed) {
            encoder.wait();
            problem = "ffmpeg failed to encode " + options.out + ": " + encoder.errorSummary();
        }
        ++frames;
        progress.update(frames);
    }
    run.finish();
    if (problem.empty() && interrupted()) {
        problem = interruptReason();
    }
    if (problem.empty() && decoder.wait() != 0) {
        problem = "ffmpeg failed to decode " + options.in + ": " + decoder.errorSummary();
    }
    if (problem.empty()) {
        encoder.closeInput();
        if (encoder.wait() != 0) {
            problem = "ffmpeg failed to encode " + options.out + ": " + encoder.errorSummary();
        }
    }
    if (interrupted()) {
        problem = interruptReason(); // the reason the encoder or decoder failed
    }
    if (!problem.empty()) {
        // The encoder is stopped before the partial file is removed (declaration order).
        throw failure(problem + "; the partial output was removed");
    }
    output.commit();
    progress.finish();
    pixels.warnIfFlattened(options.out);
    const std::string audioSummary = audio.action == AudioPlan::Action::Copy ? ", audio copied"
                                     : audio.action == AudioPlan::Action::Encode
                                         ? ", audio re-encoded to " + audio.codec
                                         : std::string();
    const std::string written = std::to_string(padded.width) + "x" + std::to_string(padded.height);
    std::printf("wrote %s (%s, %s, %s fps%s)\n", options.out.c_str(),
                counted(frames, "frame").c_str(), written.c_str(), clip.rate.c_str(),
                audioSummary.c_str());
    return run.reportState() ? 0 : kExitFailure;
}

} // namespace host::cli

#endif
