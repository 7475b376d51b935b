// Frame time of the effect and of the pass-through ("Mix" 0) in the same run, in alternating
// timed groups, so both see the same machine load. The GPU is waited for only around each
// group; the CPU time of a single ProcessOpenGL call is measured inside the groups, without
// waiting, because that is what the host's frame loop pays.
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/interrupt.h"
#include "host/cli/parameter_values.h"
#include "host/cli/session.h"
#include "host/cli/terminal.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace host::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;
constexpr int kDefaultFrames = 30; // frames per timed group
constexpr int kDefaultGroups = 5;  // groups per mode
constexpr int kWarmUpFrames = 3;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct ModeTimes {
    std::vector<double> groupFrameMs; // mean frame time of each group, GPU finished
    std::vector<double> callCpuMs;    // one ProcessOpenGL call each, GPU not waited for
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

bool timeGroup(PluginInstance& instance, const InputTexture& input, int frames, ModeTimes& times) {
    glFinish();
    const Clock::time_point groupStart = Clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        const Clock::time_point callStart = Clock::now();
        if (instance.process(input) != FF_SUCCESS) {
            return false;
        }
        times.callCpuMs.push_back(millisecondsSince(callStart));
    }
    glFinish();
    times.groupFrameMs.push_back(millisecondsSince(groupStart) / frames);
    return true;
}

} // namespace

int runBench(const Options& options) {
    Session session;
    session.open(options.plugin, true);
    const int width = options.width > 0 ? options.width : kDefaultWidth;
    const int height = options.height > 0 ? options.height : kDefaultHeight;
    const int frames = options.frames > 0 ? options.frames : kDefaultFrames;
    const int groups = options.groups > 0 ? options.groups : kDefaultGroups;
    session.checkSize(width, height, "--size");

    const std::vector<ParameterInfo> parameters = session.plugin().parameters();
    const std::vector<ParameterValue> values = parseParameterList(parameters, options.params);
    const ParameterInfo* found = nullptr;
    for (const ParameterInfo& p : parameters) {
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

    std::string error;
    InputTexture input;
    PluginInstance instance(session.plugin());
    if (!input.create(makeTestCard(width, height), error) ||
        !instance.instantiate(width, height, error)) {
        input.release();
        throw failure(error);
    }
    for (const ParameterValue& value : values) {
        applyParameterValue(session.plugin(), instance, value);
    }
    instance.setStateChecks(false);
    const bool showProgress = isTerminal(stderr);

    ModeTimes effect;
    ModeTimes passThrough;
    effect.callCpuMs.reserve(size_t(frames) * size_t(groups));
    passThrough.callCpuMs.reserve(size_t(frames) * size_t(groups));
    bool ok = true;
    // Both paths are warmed up first: the first frames link programs and fill caches.
    for (const float mix : {effectMix, 0.0f}) {
        instance.setParameter(mixIndex, mix);
        for (int frame = 0; frame < kWarmUpFrames && ok; ++frame) {
            ok = instance.process(input) == FF_SUCCESS;
        }
    }
    for (int group = 0; group < groups && ok && !interrupted(); ++group) {
        if (showProgress) {
            std::fprintf(stderr, "\rgroup %d of %d", group + 1, groups);
            std::fflush(stderr);
        }
        instance.setParameter(mixIndex, effectMix);
        ok = timeGroup(instance, input, frames, effect);
        instance.setParameter(mixIndex, 0.0f);
        ok = ok && timeGroup(instance, input, frames, passThrough);
    }
    if (showProgress) {
        std::fprintf(stderr, "\r\033[K");
    }
    instance.setStateChecks(true);
    instance.deinstantiate();
    input.release();
    printPluginLog();
    if (interrupted()) {
        throw failure(interruptReason());
    }
    if (!ok) {
        throw failure("the plug-in failed a frame");
    }

    const double effectMs = median(effect.groupFrameMs);
    const double passMs = median(passThrough.groupFrameMs);
    std::printf("renderer         %s\n", session.renderer().c_str());
    std::printf("size             %dx%d, %d groups of %d frames per mode (medians)\n", width,
                height, groups, frames);
    std::printf("effect           %8.3f ms/frame\n", effectMs);
    std::printf("pass-through     %8.3f ms/frame\n", passMs);
    std::printf("ratio            %8.2f\n", passMs > 0.0 ? effectMs / passMs : 0.0);
    std::printf("call CPU effect  %8.3f ms (ProcessOpenGL alone, GPU not waited for)\n",
                median(effect.callCpuMs));
    std::printf("call CPU pass    %8.3f ms\n", median(passThrough.callCpuMs));
    return 0;
}

} // namespace host::cli
