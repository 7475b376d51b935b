// What the subject analysis costs a host, on the astronaut (a person) and rocket (none) photos.
// Each benchmark runs once (one iteration) and reports its figures as counters:
// - GLThreadTime: two subject-probe instances at 1920x1080 in one run, "Person" = "AI Person"
//   and "Whole Frame", frames paced at 60 a second. Per ProcessOpenGL the CPU time of the calling
//   (GL) thread, without waiting for the GPU (drained outside the timed part): median, 99th
//   percentile and maximum of each, the median ratio, and next to them the single-thread time of
//   one segmentation network run measured in the same process. A frame whose GL-thread time
//   reached a network run would mean the GL thread ran or waited for the network:
//   ai_frames_with_net_time counts them (the goal is 0, and a median ratio of at most 1.3).
// - WorkerResults: fx::Subject driven directly (the plug-in's GL stage and worker, real networks)
//   with frames always available, wide (384x216, analysed at 256x144) and square (256x256,
//   analysed at 256x256), at 60 frames a second and unpaced (each frame finished before the
//   next, as a host shows it): results taken over per second, and the latency from a capture to
//   the frame that takes its result over, in frames and ms. The frames are small so that
//   llvmpipe's full-size mask pass does not decide the pace.
//   A capture is made on the frame on which the worker is found idle, which is the frame that
//   takes its previous result over, so each result is paired with the last capture before it.
// - ResidentMemory: a child process per library loads it, makes one instance at 1920x1080, runs
//   it until its frames are steady (the probe: until the worker's first result is shown) and
//   reports how much its resident memory grew from before the instantiation.
// - CutoutFrame: at 1920x1080 in one run, frames paced at 60 a second, a Qor FX Cutout instance
//   ("AI Person", "Transparent"), a posterize instance and a pass-through (posterize at "Mix" 0)
//   on the astronaut: GL-thread CPU time per ProcessOpenGL (median, 99th percentile, and frames
//   that took as long as a network run) and the whole frame with the GPU's work (median).
// - CutoutBackgrounds: at 1920x1080, one cutout instance ("AI Person") on the astronaut with
//   "Transparent", "Grey", and "Blur" at 0 % and 100 % in turn, frame by frame: the whole frame
//   with the GPU's work (median of 20 paced frames each) and its ratio to "Transparent".
// - MovingSubject: the astronaut at 320x320 on a grey 640x360 frame through the cutout, moving
//   right by 2 px a frame from x = 0 at 60 frames a second for 150 frames; the last frame's
//   alpha against the alpha a still picture of that frame gives: IoU and how many frames the
//   mask trails (the best-fitting shift of the still mask, divided by 2 px).
// Linux only. Usage: qorfx_subject_bench [benchmark flags]
#include "fx/nn/models.h"
#include "fx/nn/net.h"
#include "fx/subject/subject.h"
#include "host/ffgl_host.h"
#include "plugin/log.h"
#include "tests/subject_e2e/probe_log.h"
#include "tests/subject_e2e/subject_photos.h"
#include "tests/support/subject_test_access.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::nanoseconds kFramePeriod{1'000'000'000 / 60};
constexpr int kPersonAi = 1;
constexpr int kPersonWholeFrame = 3;
constexpr int kShowOverlay = 1;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nearest-rank percentile, q in 0..1.
double percentile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(q * double(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// Sleeps until the next 1/60 s tick; a frame that came late starts the next one at once.
class FramePacer {
public:
    void wait() {
        std::this_thread::sleep_until(next_);
        next_ = std::max(next_ + kFramePeriod, Clock::now());
    }

private:
    Clock::time_point next_ = Clock::now();
};

// The context of the benchmarks that run in this process, made on first use (the memory
// benchmark's children must be started before any GL thread exists).
host::GLContext* gContext = nullptr;

bool ensureContext(benchmark::State& state) {
    if (gContext != nullptr) {
        return true;
    }
    std::string error;
    gContext = new host::GLContext();
    if (!gContext->create(error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

bool loadPicture(bool (*load)(host::Image&, std::string&), int width, int height,
                 host::Image& picture, benchmark::State& state) {
    std::string error;
    if (!load(picture, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    picture = host::resizedImage(picture, width, height);
    return true;
}

// Single-thread seconds of one wide segmentation run: the median of a few.
double segmentationRunSeconds() {
    fx::Net net;
    net.load(fx::kSegNetWide);
    std::vector<float>& input = net.buffer(net.inputIndex());
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = float(i % 251) / 250.0f;
    }
    std::vector<double> runs;
    for (int n = 0; n < 7; ++n) {
        const double start = threadCpuSeconds();
        net.run();
        runs.push_back(threadCpuSeconds() - start);
    }
    return percentile(runs, 0.5);
}

// Registered first: its children are started before this process has any GL thread.
void ResidentMemory(benchmark::State& state);
BENCHMARK(ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- GL-thread time per frame, with the analysis against without --------------------------------

void GLThreadTime(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    constexpr int kWarmUpFrames = 60;
    constexpr int kFrames = 480;
    host::Image picture;
    if (!loadPicture(subjecttest::astronautWide, kWidth, kHeight, picture, state)) {
        return;
    }
    const double netSeconds = segmentationRunSeconds();

    std::string error;
    host::PluginLibrary probe;
    host::InputTexture input;
    if (!probe.load(QORFX_PROBE_PATH, error) || probe.initialise() != FF_SUCCESS ||
        !input.create(picture, error)) {
        state.SkipWithError(("cannot load the probe: " + error).c_str());
        return;
    }
    {
        host::PluginInstance ai(probe);
        host::PluginInstance whole(probe);
        if (!ai.instantiate(kWidth, kHeight, error) || !whole.instantiate(kWidth, kHeight, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const FFUInt32 person = probe.findParameter("Person");
        const FFUInt32 show = probe.findParameter("Show");
        for (host::PluginInstance* instance : {&ai, &whole}) {
            instance->setStateChecks(false);
            instance->setParameter(show, float(kShowOverlay));
        }
        ai.setParameter(person, float(kPersonAi));
        whole.setParameter(person, float(kPersonWholeFrame));

        std::vector<double> aiMs;
        std::vector<double> wholeMs;
        FramePacer pacer;
        for (auto _ : state) {
            for (int frame = 0; frame < kWarmUpFrames + kFrames; ++frame) {
                pacer.wait();
                const double t0 = threadCpuSeconds();
                ai.process(input);
                const double t1 = threadCpuSeconds();
                whole.process(input);
                const double t2 = threadCpuSeconds();
                glFinish();
                host::HostLog::clear();
                if (frame >= kWarmUpFrames) {
                    aiMs.push_back(1000.0 * (t1 - t0));
                    wholeMs.push_back(1000.0 * (t2 - t1));
                }
            }
        }
        const double aiMedian = percentile(aiMs, 0.5);
        const double wholeMedian = percentile(wholeMs, 0.5);
        state.counters["ai_median_ms"] = aiMedian;
        state.counters["ai_p99_ms"] = percentile(aiMs, 0.99);
        state.counters["ai_max_ms"] = percentile(aiMs, 1.0);
        state.counters["whole_median_ms"] = wholeMedian;
        state.counters["whole_p99_ms"] = percentile(wholeMs, 0.99);
        state.counters["whole_max_ms"] = percentile(wholeMs, 1.0);
        state.counters["median_ratio"] = wholeMedian > 0.0 ? aiMedian / wholeMedian : 0.0;
        state.counters["net_run_ms"] = 1000.0 * netSeconds;
        state.counters["ai_frames_with_net_time"] = double(std::count_if(
            aiMs.begin(), aiMs.end(), [&](double ms) { return ms >= 1000.0 * netSeconds; }));
        ai.deinstantiate();
        whole.deinstantiate();
    }
    input.release();
    probe.deinitialise();
}
BENCHMARK(GLThreadTime)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the worker's results per second and the latency of one ------------------------------------

void WorkerResults(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    const bool square = state.range(0) != 0;
    const bool paced = state.range(1) != 0;
    const bool face = state.range(2) != 0;     // the probe's face detector; the cutout runs none
    const bool inFlight = state.range(3) != 0; // a capture kept in flight (the cutout's)
    // Small host frames: llvmpipe draws the full-size mask pass on the CPU, which at host sizes
    // would make the GL side, not the worker, decide how often a result can come.
    const int width = square ? 256 : 384;
    const int height = square ? 256 : 216;
    constexpr double kSeconds = 20.0;
    constexpr double kWarmUpSeconds = 2.0; // the networks load with the first analysis
    host::Image picture;
    if (!loadPicture(square ? subjecttest::astronautSquare : subjecttest::astronautWide, width,
                     height, picture, state)) {
        return;
    }
    std::string error;
    host::InputTexture input;
    host::HostFramebuffer output;
    if (!input.create(picture, error) || !output.create(width, height, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const float uvMax[2] = {1.0f, 1.0f};
    std::vector<double> latencyFrames;
    std::vector<double> latencyMs;
    int results = 0;
    double measuredSeconds = 0.0;
    {
        fx::Subject subject;
        subject.setCaptureInFlight(inFlight);
        if (!subject.initGL()) {
            state.SkipWithError("the subject stage did not initialise");
            return;
        }
        using Access = fx::SubjectTestAccess;
        FramePacer pacer;
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            double last = secondsSince(start);
            double lastCapture = Access::lastCapture(subject);
            uint64_t consumed = Access::consumedSerial(subject);
            long captureFrame = -1;
            double captureTime = 0.0;
            long firstCountedFrame = -1;
            double firstCounted = 0.0;
            for (long frame = 0; secondsSince(start) < kWarmUpSeconds + kSeconds; ++frame) {
                if (paced) {
                    pacer.wait();
                }
                fx::flushLog();
                const double now = secondsSince(start);
                subject.process(input.handle(), uvMax, width, height, kPersonAi, 0.25f, face, now,
                                std::clamp(now - last, 0.0, 0.25), output.fbo());
                glFinish(); // the host shows the frame before it makes the next
                last = now;
                if (Access::consumedSerial(subject) != consumed) {
                    consumed = Access::consumedSerial(subject);
                    if (now >= kWarmUpSeconds && captureFrame >= 0) {
                        if (firstCountedFrame < 0) {
                            firstCountedFrame = frame;
                            firstCounted = now;
                        } else {
                            ++results;
                            measuredSeconds = now - firstCounted;
                        }
                        latencyFrames.push_back(double(frame - captureFrame));
                        latencyMs.push_back(1000.0 * (now - captureTime));
                    }
                }
                // A capture on this frame belongs to the next result.
                if (Access::lastCapture(subject) != lastCapture) {
                    lastCapture = Access::lastCapture(subject);
                    captureFrame = frame;
                    captureTime = now;
                }
            }
        }
        subject.releaseGL();
    }
    output.release();
    input.release();
    state.counters["results_per_s"] =
        measuredSeconds > 0.0 ? double(results) / measuredSeconds : 0.0;
    state.counters["latency_frames_median"] = percentile(latencyFrames, 0.5);
    state.counters["latency_frames_p90"] = percentile(latencyFrames, 0.9);
    state.counters["latency_ms_median"] = percentile(latencyMs, 0.5);
    state.counters["latency_ms_p90"] = percentile(latencyMs, 0.9);
}
BENCHMARK(WorkerResults)
    ->ArgNames({"square", "paced60", "face", "inflight"})
    ->Args({0, 1, 1, 0})
    ->Args({1, 1, 1, 0})
    ->Args({0, 0, 1, 0})
    ->Args({1, 0, 1, 0})
    ->Args({0, 1, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({0, 1, 0, 1})
    ->Args({1, 1, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- the cutout's frame against posterize's and a pass-through ---------------------------------

void CutoutFrame(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    // llvmpipe draws a 1080p cutout frame in a few hundred ms: 150 frames keep the run short.
    constexpr int kWarmUpFrames = 30;
    constexpr int kFrames = 150;
    host::Image picture;
    if (!loadPicture(subjecttest::astronautWide, kWidth, kHeight, picture, state)) {
        return;
    }
    const double netMs = 1000.0 * segmentationRunSeconds();
    std::string error;
    host::PluginLibrary cutout;
    host::PluginLibrary posterize;
    host::InputTexture input;
    if (!cutout.load(QORFX_CUTOUT_PATH, error) || cutout.initialise() != FF_SUCCESS ||
        !posterize.load(QORFX_POSTERIZE_PATH, error) || posterize.initialise() != FF_SUCCESS ||
        !input.create(picture, error)) {
        state.SkipWithError(("cannot load the libraries: " + error).c_str());
        return;
    }
    {
        host::PluginInstance cut(cutout);
        host::PluginInstance print(posterize);
        host::PluginInstance pass(posterize);
        host::PluginInstance* instances[3] = {&cut, &print, &pass};
        for (host::PluginInstance* instance : instances) {
            if (!instance->instantiate(kWidth, kHeight, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            instance->setStateChecks(false);
        }
        cut.setParameter(cutout.findParameter("Person"), float(kPersonAi));
        pass.setParameter(posterize.findParameter("Mix"), 0.0f);
        std::vector<double> callMs[3];
        std::vector<double> frameMs[3];
        FramePacer pacer;
        for (auto _ : state) {
            for (int frame = 0; frame < kWarmUpFrames + kFrames; ++frame) {
                pacer.wait();
                for (int i = 0; i < 3; ++i) {
                    const Clock::time_point wall = Clock::now();
                    const double t0 = threadCpuSeconds();
                    instances[i]->process(input);
                    const double t1 = threadCpuSeconds();
                    glFinish();
                    if (frame >= kWarmUpFrames) {
                        callMs[i].push_back(1000.0 * (t1 - t0));
                        frameMs[i].push_back(1000.0 * secondsSince(wall));
                    }
                }
                host::HostLog::clear();
            }
        }
        const char* names[3] = {"cutout", "posterize", "pass"};
        for (int i = 0; i < 3; ++i) {
            state.counters[std::string(names[i]) + "_call_median_ms"] = percentile(callMs[i], 0.5);
            state.counters[std::string(names[i]) + "_call_p99_ms"] = percentile(callMs[i], 0.99);
            state.counters[std::string(names[i]) + "_frame_median_ms"] =
                percentile(frameMs[i], 0.5);
        }
        state.counters["net_run_ms"] = netMs;
        state.counters["cutout_calls_with_net_time"] = double(std::count_if(
            callMs[0].begin(), callMs[0].end(), [&](double ms) { return ms >= netMs; }));
        for (host::PluginInstance* instance : instances) {
            instance->deinstantiate();
        }
    }
    input.release();
    cutout.deinitialise();
    posterize.deinitialise();
}
BENCHMARK(CutoutFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the cutout's backgrounds against each other ------------------------------------------------

// One setting of CutoutBackgrounds: the background and blur, and its name in the counters; the
// first is the one the others are measured against.
struct BackgroundPhase {
    const char* name;
    int background; // element of "Background"
    float blur;
};

constexpr int kBackgroundTransparent = 0;
constexpr int kBackgroundBlur = 3;
constexpr int kBackgroundGrey = 4;
constexpr BackgroundPhase kBackgroundPhases[] = {
    {"transparent", kBackgroundTransparent, 0.5f},
    {"grey", kBackgroundGrey, 0.5f},
    {"blur0", kBackgroundBlur, 0.0f},
    {"blur100", kBackgroundBlur, 1.0f},
};

// At 1920x1080, one Qor FX Cutout instance ("AI Person") on the astronaut, its analysis running:
// the whole frame with the GPU's work (glFinish inside the timing) with "Transparent", "Grey", and
// "Blur" at 0 % and 100 %, in turn frame by frame, so that the machine's changing load and the
// worker's runs fall on all four alike; medians over the rounds, and each against "Transparent".
void CutoutBackgrounds(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    constexpr int kAnalysisWarmUp = 30; // the first results reach the mask
    constexpr int kRounds = 21;         // the first one untimed: each setting's own targets
    host::Image picture;
    if (!loadPicture(subjecttest::astronautWide, kWidth, kHeight, picture, state)) {
        return;
    }
    std::string error;
    host::PluginLibrary cutout;
    host::InputTexture input;
    if (!cutout.load(QORFX_CUTOUT_PATH, error) || cutout.initialise() != FF_SUCCESS ||
        !input.create(picture, error)) {
        state.SkipWithError(("cannot load the cutout: " + error).c_str());
        return;
    }
    {
        host::PluginInstance cut(cutout);
        if (!cut.instantiate(kWidth, kHeight, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        cut.setStateChecks(false);
        cut.setParameter(cutout.findParameter("Person"), float(kPersonAi));
        const FFUInt32 background = cutout.findParameter("Background");
        const FFUInt32 blur = cutout.findParameter("Blur");
        constexpr size_t kPhases = std::size(kBackgroundPhases);
        std::vector<double> frameMs[kPhases];
        FramePacer pacer;
        for (auto _ : state) {
            for (int frame = 0; frame < kAnalysisWarmUp; ++frame) {
                pacer.wait();
                cut.process(input);
                glFinish();
                host::HostLog::clear();
            }
            for (int round = 0; round < kRounds; ++round) {
                for (size_t p = 0; p < kPhases; ++p) {
                    cut.setParameter(background, float(kBackgroundPhases[p].background));
                    cut.setParameter(blur, kBackgroundPhases[p].blur);
                    pacer.wait();
                    const Clock::time_point wall = Clock::now();
                    cut.process(input);
                    glFinish();
                    if (round > 0) {
                        frameMs[p].push_back(1000.0 * secondsSince(wall));
                    }
                    host::HostLog::clear();
                }
            }
        }
        const double transparentMs = percentile(frameMs[0], 0.5);
        for (size_t p = 0; p < kPhases; ++p) {
            const double ms = percentile(frameMs[p], 0.5);
            const std::string name = kBackgroundPhases[p].name;
            state.counters[name + "_frame_median_ms"] = ms;
            state.counters[name + "_vs_transparent"] =
                transparentMs > 0.0 ? ms / transparentMs : 0.0;
        }
        cut.deinstantiate();
    }
    input.release();
    cutout.deinitialise();
}
BENCHMARK(CutoutBackgrounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a moving subject through the cutout
// ---------------------------------------------------------

// The astronaut (320x320) pasted at x on a grey 640x360 frame, bottom row first.
host::Image movingFrame(const host::Image& astronaut, int x) {
    host::Image frame(640, 360);
    for (size_t i = 0; i < frame.rgba.size(); i += 4) {
        frame.rgba[i] = frame.rgba[i + 1] = frame.rgba[i + 2] = 128;
        frame.rgba[i + 3] = 255;
    }
    for (int y = 0; y < astronaut.height; ++y) {
        for (int ax = 0; ax < astronaut.width && x + ax < frame.width; ++ax) {
            std::copy_n(astronaut.pixel(ax, y), 4, frame.pixel(x + ax, y));
        }
    }
    return frame;
}

// 1 where the alpha is at least half.
std::vector<uint8_t> alphaMask(const host::Image& image) {
    std::vector<uint8_t> mask(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < mask.size(); ++i) {
        mask[i] = image.rgba[i * 4 + 3] >= 128 ? 1 : 0;
    }
    return mask;
}

// IoU of a with b shifted right by dx pixels.
double shiftedOverlap(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width,
                      int dx) {
    size_t both = 0;
    size_t either = 0;
    const int height = int(a.size()) / width;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int bx = x - dx;
            const uint8_t av = a[size_t(y) * size_t(width) + size_t(x)];
            const uint8_t bv =
                bx >= 0 && bx < width ? b[size_t(y) * size_t(width) + size_t(bx)] : 0;
            both += av != 0 && bv != 0 ? 1 : 0;
            either += av != 0 || bv != 0 ? 1 : 0;
        }
    }
    return either == 0 ? 1.0 : double(both) / double(either);
}

void MovingSubject(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kSteps = 150;
    constexpr int kStepPixels = 2;
    constexpr int kStillFrames = 120;
    host::Image astronaut;
    if (!loadPicture(subjecttest::astronautSquare, 320, 320, astronaut, state)) {
        return;
    }
    std::string error;
    host::PluginLibrary cutout;
    if (!cutout.load(QORFX_CUTOUT_PATH, error) || cutout.initialise() != FF_SUCCESS) {
        state.SkipWithError(("cannot load the cutout: " + error).c_str());
        return;
    }
    // Runs frames at 60 a second with the astronaut at xOf(frame); the last frame's output.
    const auto run = [&](int frames, int (*xOf)(int), host::Image& last) {
        host::InputTexture input;
        host::PluginInstance instance(cutout);
        if (!input.create(movingFrame(astronaut, xOf(0)), error) ||
            !instance.instantiate(640, 360, error)) {
            return false;
        }
        instance.setStateChecks(false);
        instance.setParameter(cutout.findParameter("Person"), float(kPersonAi));
        FramePacer pacer;
        for (int frame = 0; frame < frames; ++frame) {
            input.update(movingFrame(astronaut, xOf(frame)));
            pacer.wait();
            instance.process(input);
            glFinish();
        }
        last = instance.readOutput();
        host::HostLog::clear();
        instance.deinstantiate();
        input.release();
        return true;
    };
    host::Image moved;
    host::Image still;
    for (auto _ : state) {
        // Moving, then standing still where the moving one ended.
        if (!run(
                kSteps, [](int frame) { return frame * kStepPixels; }, moved) ||
            !run(
                kStillFrames, [](int) { return (kSteps - 1) * kStepPixels; }, still)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const std::vector<uint8_t> movedMask = alphaMask(moved);
    const std::vector<uint8_t> stillMask = alphaMask(still);
    int bestShift = 0;
    double best = -1.0;
    for (int dx = -40; dx <= 0; ++dx) {
        const double overlap = shiftedOverlap(movedMask, stillMask, 640, dx);
        if (overlap > best) {
            best = overlap;
            bestShift = dx;
        }
    }
    state.counters["iou"] = shiftedOverlap(movedMask, stillMask, 640, 0);
    state.counters["best_shift_px"] = double(bestShift);
    state.counters["trailing_frames"] = double(-bestShift) / double(kStepPixels);
    state.counters["best_shift_iou"] = best;
    cutout.deinitialise();
}
BENCHMARK(MovingSubject)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- resident memory of one instance, in a process of its own -----------------------------------

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// The child's side: prints the growth in KiB, or nothing on failure.
int residentMemoryChild(const std::string& library) {
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    constexpr int kMaxFrames = 600;
    std::string error;
    host::GLContext context;
    host::PluginLibrary plugin;
    host::InputTexture input;
    host::Image picture;
    if (!context.create(error) || !plugin.load(library, error) ||
        plugin.initialise() != FF_SUCCESS || !subjecttest::astronautWide(picture, error) ||
        !input.create(host::resizedImage(picture, kWidth, kHeight), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const long before = residentKiB();
    long grown = -1;
    {
        host::PluginInstance instance(plugin);
        if (!instance.instantiate(kWidth, kHeight, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        instance.setStateChecks(false);
        const FFUInt32 person = plugin.findParameter("Person");
        if (person != FF_FAIL) {
            instance.setParameter(person, float(kPersonAi));
        }
        // The probe logs its first result; another library is steady after kQuietFrames.
        constexpr int kQuietFrames = 300;
        const bool logsResults = plugin.findParameter("Show") != FF_FAIL;
        FramePacer pacer;
        bool steady = person == FF_FAIL;
        for (int frame = 0; frame < kMaxFrames && !(steady && frame >= 60); ++frame) {
            pacer.wait();
            instance.process(input);
            glFinish();
            steady = steady || (!logsResults && frame >= kQuietFrames);
            for (const subjecttest::ProbeLine& line :
                 subjecttest::probeLines(host::HostLog::take())) {
                steady = steady || line.person;
            }
        }
        grown = steady ? residentKiB() - before : -1;
        instance.deinstantiate();
    }
    input.release();
    plugin.deinitialise();
    if (grown < 0) {
        return 1;
    }
    std::printf("%ld\n", grown);
    return 0;
}

constexpr const char* kChildFlag = "--resident-memory-child";

long childResidentKiB(const char* library) {
    // The shell popen starts would read /proc/self/exe as itself: name this program's file.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
        return -1;
    }
    const std::string command = std::string(self) + " " + std::string(kChildFlag) + " " + library;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return -1;
    }
    long kib = -1;
    if (std::fscanf(child, "%ld", &kib) != 1) {
        kib = -1;
    }
    return pclose(child) == 0 ? kib : -1;
}

void ResidentMemory(benchmark::State& state) {
    long probe = -1;
    long posterize = -1;
    long cutout = -1;
    for (auto _ : state) {
        probe = childResidentKiB(QORFX_PROBE_PATH);
        posterize = childResidentKiB(QORFX_POSTERIZE_PATH);
        cutout = childResidentKiB(QORFX_CUTOUT_PATH);
    }
    if (probe < 0 || posterize < 0 || cutout < 0) {
        state.SkipWithError("a child process failed");
        return;
    }
    state.counters["probe_instance_MiB"] = double(probe) / 1024.0;
    state.counters["posterize_instance_MiB"] = double(posterize) / 1024.0;
    state.counters["cutout_instance_MiB"] = double(cutout) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) {
        return residentMemoryChild(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gContext != nullptr) {
        gContext->destroy();
        delete gContext;
    }
    return 0;
}
