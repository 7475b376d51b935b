// Frame time of the effect and of the pass-through ("Mix" 0) in the same run, in alternating
// timed groups, so both see the same machine load. The GPU is waited for only around each
// group. The time of a single ProcessOpenGL call is measured twice: inside the groups, without
// waiting, which is what the host's frame loop pays (it includes any wait for earlier frames, a
// read-back for one); and after draining the GPU before each call, which is the call's own work.
// The input is the test card, a picture or a clip: a clip's frames are decoded before any timing
// and handed over in a loop, each uploaded between calls.
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/counted.h"
#include "host/cli/effect_run.h"
#include "host/cli/frame_sequence.h"
#include "host/cli/input_picture.h"
#include "host/cli/interrupt.h"
#include "host/cli/parameter_values.h"
#include "host/cli/preroll.h"
#include "host/cli/process_cpu_time.h"
#include "host/cli/progress.h"
#include "host/cli/session.h"
#include "host/cli/terminal.h"
#include "host/test_card.h"

#ifndef _WIN32
#include "host/cli/clip_input.h"
#include "host/cli/subprocess.h"
#endif

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace host::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUpFrames = 3;
constexpr int kCardWidth = 1920; // the test card's size when --size is not given
constexpr int kCardHeight = 1080;
// A clip's frames held in memory for the bench; a longer clip is cut to its first frames.
constexpr size_t kMostClipBytes = size_t(512) << 20;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct ModeTimes {
    std::vector<double> groupFrameMs;  // mean frame time of each group, GPU finished
    std::vector<double> callCpuMs;     // one ProcessOpenGL call each, GPU not waited for
    std::vector<double> drainedCallMs; // one ProcessOpenGL call each, GPU drained before it
    std::vector<double> groupCpuMs;    // the process's CPU time per frame of each group
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// What the effect is handed: the test card, a picture, or a clip's first frames in a loop, all at
// the bench's size, bottom row first and premultiplied.
struct BenchInput {
    std::vector<Image> frames;
    double rate = kPrerollRateWithoutOutputRate; // of the pre-roll
    std::string description;                     // for the table
    size_t next = 0;                             // the frame the next call gets

    // Uploads the next frame of a clip; a picture stays where it is.
    void advance(EffectRun& run) {
        if (frames.size() > 1) {
            run.updateInput(frames[next]);
            next = (next + 1) % frames.size();
        }
    }
};

BenchInput readBenchInput(const Options& options) {
    BenchInput input;
    if (options.in.empty()) {
        const int width = options.width > 0 ? options.width : kCardWidth;
        const int height = options.height > 0 ? options.height : kCardHeight;
        input.frames.push_back(makeTestCard(width, height));
        input.description = "the test card";
        return input;
    }
    if (!isFrameSequence(options.in)) {
        checkReadableInput(options.in, "picture or clip");
    }
    if (!isFrameSequence(options.in) && isPicture(options.in)) {
        const Image picture = loadInputPicture(options, 0, 0);
        input.frames.push_back(resizedImage(picture,
                                            options.width > 0 ? options.width : picture.width,
                                            options.height > 0 ? options.height : picture.height));
        input.description = options.in + ", a picture";
        return input;
    }
#ifdef _WIN32
    throw failure("input " + options.in +
                  " is no picture qorfx-host reads, and clips need ffmpeg, which only the Linux "
                  "build drives");
#else
    ClipInput clip(options.in, std::nullopt);
    const std::string ffmpeg = findProgram("ffmpeg");
    const std::string ffprobe = findProgram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) {
        throw failure("ffmpeg is not installed (apt-get install ffmpeg)");
    }
    const ClipInfo& info = clip.probe(ffprobe);
    const int width = options.width > 0 ? options.width : info.width;
    const int height = options.height > 0 ? options.height : info.height;
    const size_t frameBytes = size_t(width) * size_t(height) * 4;
    input.frames =
        clip.readFrames(ffmpeg, width, height, std::max<size_t>(1, kMostClipBytes / frameBytes));
    input.rate = info.fps;
    input.description =
        options.in + ", a clip: " + counted(static_cast<long long>(input.frames.size()), "frame") +
        " at " + rateText(info.fps) + " fps, looped";
    return input;
#endif
}

bool timeGroup(EffectRun& run, BenchInput& input, int frames, ModeTimes& times) {
    glFinish();
    const Clock::time_point groupStart = Clock::now();
    const double cpuStart = processCpuMilliseconds();
    for (int frame = 0; frame < frames; ++frame) {
        input.advance(run);
        const Clock::time_point callStart = Clock::now();
        if (!run.process()) {
            return false;
        }
        times.callCpuMs.push_back(millisecondsSince(callStart));
    }
    glFinish();
    times.groupFrameMs.push_back(millisecondsSince(groupStart) / frames);
    times.groupCpuMs.push_back((processCpuMilliseconds() - cpuStart) / frames);
    for (int frame = 0; frame < frames; ++frame) {
        input.advance(run);
        glFinish();
        const Clock::time_point callStart = Clock::now();
        if (!run.process()) {
            return false;
        }
        times.drainedCallMs.push_back(millisecondsSince(callStart));
    }
    return true;
}

// Mesa's renderers on the CPU: GL_RENDERER names them.
bool isSoftwareRenderer(const std::string& renderer) {
    return renderer.find("llvmpipe") != std::string::npos ||
           renderer.find("softpipe") != std::string::npos;
}

} // namespace

int runBench(const Options& options) {
    Session session;
    session.open(options.plugin, true);
    BenchInput input = readBenchInput(options);
    const int width = input.frames.front().width;
    const int height = input.frames.front().height;
    const int frames = options.frames; // per timed group
    const int groups = options.groups; // per mode
    session.checkSize(width, height, options.width > 0 ? "--size" : "the input");

    const std::vector<ParameterValue> values = session.parseParameters(options.params);
    const ParameterInfo* found = nullptr;
    for (const ParameterInfo& p : session.parameters()) {
        found = found == nullptr && p.name == "Mix" ? &p : found;
    }
    if (found == nullptr) {
        throw failure("bench times the effect against its pass-through at \"Mix\" 0, and this "
                      "plug-in has no parameter \"Mix\"");
    }
    const ParameterInfo& mixParameter = *found;
    const FFUInt32 mixIndex = mixParameter.index;
    // --mix (or --param Mix=) sets the effect's side; the pass-through runs at "Mix" 0.
    float effectMix = 1.0f;
    for (const ParameterValue& value : values) {
        if (value.parameter == &mixParameter) {
            effectMix = value.number;
        }
    }

    EffectRun run(session, input.frames.front(), values);
    PluginInstance& instance = run.instance();
    // An effect that analyses its input has its first results before the timing, as in a host.
    instance.setParameter(mixIndex, effectMix);
    preroll(run, input.frames.front(), prerollSeconds(options), input.rate);
    instance.setStateChecks(false);

    ModeTimes effect;
    ModeTimes passThrough;
    for (ModeTimes* times : {&effect, &passThrough}) {
        times->callCpuMs.reserve(size_t(frames) * size_t(groups));
        times->drainedCallMs.reserve(size_t(frames) * size_t(groups));
    }
    bool ok = true;
    // Both paths are warmed up first: the first frames link programs and fill caches.
    for (const float mix : {effectMix, 0.0f}) {
        instance.setParameter(mixIndex, mix);
        for (int frame = 0; frame < kWarmUpFrames && ok; ++frame) {
            ok = run.process();
        }
    }
    {
        // A bar on a terminal only: piped output of bench is its table alone. The bar is drawn
        // between groups, outside the timed spans.
        Progress progress(isTerminal(stderr) ? Progress::Style::Bar : Progress::Style::Quiet,
                          2 * frames * groups);
        for (int group = 0; group < groups && ok && !interrupted(); ++group) {
            instance.setParameter(mixIndex, effectMix);
            ok = timeGroup(run, input, frames, effect);
            instance.setParameter(mixIndex, 0.0f);
            ok = ok && timeGroup(run, input, frames, passThrough);
            progress.update(2 * frames * (group + 1));
        }
    }
    instance.setStateChecks(true);
    run.finish();
    if (interrupted()) {
        throw failure(interruptReason());
    }
    if (!ok) {
        throw failure("the plug-in failed a frame");
    }

    const double effectMs = median(effect.groupFrameMs);
    const double passMs = median(passThrough.groupFrameMs);
    std::printf("renderer         %s\n", session.renderer().c_str());
    std::printf("input            %s\n", input.description.c_str());
    std::printf("size             %dx%d, %s of %s per mode (medians)\n", width, height,
                counted(groups, "group").c_str(), counted(frames, "frame").c_str());
    std::printf("effect           %8.3f ms/frame\n", effectMs);
    std::printf("pass-through     %8.3f ms/frame\n", passMs);
    std::printf("ratio            %8.2f\n", passMs > 0.0 ? effectMs / passMs : 0.0);
    std::printf("call, drained    %8.3f ms effect, %8.3f ms pass-through\n",
                median(effect.drainedCallMs), median(passThrough.drainedCallMs));
    std::printf("call, live       %8.3f ms effect, %8.3f ms pass-through\n",
                median(effect.callCpuMs), median(passThrough.callCpuMs));
    std::printf("cpu              %8.3f ms effect, %8.3f ms pass-through, per frame\n",
                median(effect.groupCpuMs), median(passThrough.groupCpuMs));
    std::printf("                 drained: one ProcessOpenGL call with the GPU drained before it,\n"
                "                 the plug-in's own work; live: one call in back-to-back frames,\n"
                "                 what a host's frame loop pays, waits for earlier frames "
                "included;\n"
                "                 cpu: the CPU time of the whole process per frame (every thread:\n"
                "                 the host's, the driver's, the plug-in's workers), which other\n"
                "                 programs on a busy machine do not inflate\n");
    if (isSoftwareRenderer(session.renderer())) {
        std::printf("                 on this software renderer read-backs are synchronous: a "
                    "plug-in that\n"
                    "                 reads back (the Cutout's analysis) waits for the frame's "
                    "rendering\n"
                    "                 inside the call; on a GPU that read-back does not block\n");
    }
    return 0;
}

} // namespace host::cli
