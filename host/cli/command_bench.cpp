// Frame time of the effect and of the pass-through ("Mix" 0) in the same run, in alternating
// timed groups, so both see the same machine load. The GPU is waited for only around each
// group. The time of a single ProcessOpenGL call is measured twice: inside the groups, without
// waiting, which is what the host's frame loop pays (it includes any wait for earlier frames, a
// read-back for one); and after draining the GPU before each call, which is the call's own work.
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/effect_run.h"
#include "host/cli/interrupt.h"
#include "host/cli/parameter_values.h"
#include "host/cli/progress.h"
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

constexpr int kWarmUpFrames = 3;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct ModeTimes {
    std::vector<double> groupFrameMs;  // mean frame time of each group, GPU finished
    std::vector<double> callCpuMs;     // one ProcessOpenGL call each, GPU not waited for
    std::vector<double> drainedCallMs; // one ProcessOpenGL call each, GPU drained before it
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

bool timeGroup(EffectRun& run, int frames, ModeTimes& times) {
    glFinish();
    const Clock::time_point groupStart = Clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        const Clock::time_point callStart = Clock::now();
        if (!run.process()) {
            return false;
        }
        times.callCpuMs.push_back(millisecondsSince(callStart));
    }
    glFinish();
    times.groupFrameMs.push_back(millisecondsSince(groupStart) / frames);
    for (int frame = 0; frame < frames; ++frame) {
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
    const int width = options.width;
    const int height = options.height;
    const int frames = options.frames; // per timed group
    const int groups = options.groups; // per mode
    session.checkSize(width, height, "--size");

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

    EffectRun run(session, makeTestCard(width, height), values);
    PluginInstance& instance = run.instance();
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
            ok = timeGroup(run, frames, effect);
            instance.setParameter(mixIndex, 0.0f);
            ok = ok && timeGroup(run, frames, passThrough);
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
    std::printf("size             %dx%d, %d groups of %d frames per mode (medians)\n", width,
                height, groups, frames);
    std::printf("effect           %8.3f ms/frame\n", effectMs);
    std::printf("pass-through     %8.3f ms/frame\n", passMs);
    std::printf("ratio            %8.2f\n", passMs > 0.0 ? effectMs / passMs : 0.0);
    std::printf("call, drained    %8.3f ms effect, %8.3f ms pass-through\n",
                median(effect.drainedCallMs), median(passThrough.drainedCallMs));
    std::printf("call, live       %8.3f ms effect, %8.3f ms pass-through\n",
                median(effect.callCpuMs), median(passThrough.callCpuMs));
    std::printf("                 drained: one ProcessOpenGL call with the GPU drained before it,\n"
                "                 the plug-in's own work; live: one call in back-to-back frames,\n"
                "                 what a host's frame loop pays, waits for earlier frames "
                "included\n");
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
