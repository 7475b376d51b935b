// What the subject analysis costs a host, on the astronaut (a person) and rocket (none) photos.
// Each benchmark runs once (one iteration) and reports its figures as counters:
// - GLThreadTime: two subject-probe instances at 1920x1080 in one run, "Person" = "AI Person"
//   and "Whole Frame", frames paced at 60 a second. Per ProcessOpenGL the CPU time of the calling
//   (GL) thread, without waiting for the GPU (drained outside the timed part): median, 99th
//   percentile and maximum of each, the median ratio, and next to them the single-thread time of
//   one segmentation network run measured in the same process. A frame whose GL-thread time
//   reached a network run would mean the GL thread ran or waited for the network:
//   ai_frames_with_net_time counts them (the goal is 0, and a median ratio of at most 1.3).
// - WorkerResults: fx::Subject driven directly (the plug-in's GL half and worker, real networks)
//   with frames always available, wide (384x216, analysed at 256x144) and square (256x256,
//   analysed at 256x256), at 60 frames a second and unpaced (each frame finished before the
//   next, as a host shows it): results taken over per second, the latency from a capture to
//   the frame that takes its result over, in frames and ms, and the worker's share of one core. The
//   frames are small so that llvmpipe's full-size mask pass does not decide the pace. A capture is
//   made on the frame on which the worker is found idle, which is the frame that takes its previous
//   result over, so each result is paired with the last capture before it.
// - ResidentMemory: a child process per library loads it, makes one instance at 1920x1080, runs
//   it until its frames are steady (the probe: until the worker's first result is shown) and
//   reports how much its resident memory grew from before the instantiation.
// - CutoutFrame: at 1920x1080 in one run, frames paced at 60 a second, a Qor FX Cutout instance
//   ("AI Person", "Transparent"), a posterize instance and a pass-through (posterize at "Mix" 0)
//   on the astronaut: GL-thread CPU time per ProcessOpenGL (median, 99th percentile, and frames
//   that took as long as a network run), the whole frame with the GPU's work (median), the frame
//   rate reached and the worker's share of one core. CutoutFrameThreePeople: the same with the
//   stage of three people side by side at 38 % (below, StageComposites), made at 1280x720 and
//   scaled to 1920x1080, so that the cutout follows three people in regions of their own.
// - CutoutBackgrounds: at 1920x1080, one cutout instance ("AI Person") on the astronaut with
//   "Transparent", "Grey", and "Blur" at 0 % and 100 % in turn, frame by frame: the whole frame
//   with the GPU's work (median of 20 paced frames each) and its ratio to "Transparent".
// - MovingSubject: the astronaut at 320x320 on a grey 640x360 frame through the cutout, moving
//   right by 2 px a frame from x = 0 at 60 frames a second for 150 frames; the last frame's
//   alpha against the alpha a still picture of that frame gives: IoU and how many frames the
//   mask trails (the best-fitting shift of the still mask, divided by 2 px).
// - MovingClips: the astronaut (320x320) over a textured 640x360 background through the cutout,
//   at a paced 60 frames a second: swaying 60 px either side once a second, panning back and
//   forth at 2 and 5 px a frame, and fast at 25 px a frame; "Timing" at "Live" and at "Delay
//   Picture". Over every frame after the first second, against the settled mask of the picture
//   shown standing still at the same place: mean and worst IoU, the lag in frames (the delay
//   whose place, the still mask moved there, fits the masks best), the frame rate reached, and
//   beside them the ceiling: still masks of places 1, 2 and 3 frames apart, shifted into line.
// - StillFlicker: the astronaut standing still with fresh noise (sigma 3/255) on every frame: the
//   pixels whose alpha changes by more than 64/255 from one frame to the next, per frame and as
//   a share of the mask's edge length.
// - TimingFrame: the cutout at 1920x1080 with "Timing" at "Live" and at "Delay Picture", paced at
//   60: GL-thread CPU time per ProcessOpenGL with the GPU drained first and live (no drain), the
//   whole frame with the GPU's work, the worker's share of one core, the resident memory grown
//   and, with "Delay Picture", the results per second (the frame number drawn into the input and
//   read back from the output changes with every result shown).
// - StageComposites: performers on a stage (tests/subject_e2e/stage_composite): the astronaut cut
//   out by her reference mask on the rocket photo at 1280x720, standing on the bottom edge at
//   17 %, 25 %, 38 %, 56 % and 100 % of the frame height, and two and three of her side by side
//   at 38 %. Each case a new cutout instance ("AI Person", "Transparent") fed the composite for
//   4 s, frames paced at 30 a second (fewer when a frame takes longer: fps). Per person, the IoU
//   of alpha >= 0.5 against the composite's matte >= 0.5 inside her box grown by 10 %: the mean
//   over the frames of 2..4 s (iou_pN), and the frames and seconds until it first reached 0.8
//   (frames_to_0.8_pN, s_to_0.8_pN; -1 for never).
// - StageClips: the stage in motion (stageClips() of tests/subject_e2e/stage_composite): people
//   who walk across at 25 %, 20 % and 42 % of the height, sway, cross, walk in from the edge, walk
//   towards the camera and stand in dark footage, then the still stages of StageComposites, each a
//   new cutout instance through plugMain ("AI Person", "Transparent") shown the clip's first
//   picture for 5 s, then the clip one picture a frame, all at a fixed 2 frames a second (what
//   llvmpipe reaches at 1280x720 beside the worker; fps: the rate reached). Per person over the
//   clip's frames after its first 1.5 s: IoU inside scoredBoxes() (mean, worst, share of frames
//   under 0.8), the lag in frames (the delay whose matte middles fit the mask's middles best) and
//   in pixels (mean distance of the mask's middle from the matte's in the same frame), the frames
//   from standing wholly inside the frame to IoU 0.8 and the frames under 0.5 after that (over the
//   whole clip); and alpha >= 0.5 outside every scored box, as a share of the frame (mean and worst
//   frame). Results per second and mask age per person are not seen through plugMain: StageRegions
//   gives them.
// - StageRegions: fx::Subject driven directly (real networks and worker) capturing every frame and
//   following people, "Person" = "AI Person", on the stage of one person at 25 % and of two and
//   three side by side at 38 %, at 1280x720, frames paced at 60 a second for 8 s, each finished
//   before the next. Over the frames after the first 2 s, for each region slot shown (_rN): its
//   results per second (the capture its mask came from changed), the share of frames it was
//   shown, and the age of its mask at display, in captures (one a frame: frames at 60 a second,
//   and the same in ms at 1/60 s a frame) and in ms of host time since that capture (which is
//   longer when the frames come slower than 60 a second); and for the instance: analyses of every
//   kind started per second (whole frame, tiles, regions), the worker's share of one core and its
//   CPU time per analysis, the frame rate reached and the median frame with the GPU's work
//   (llvmpipe's passes at 1280x720 may keep the rate below 60).
// Linux only. Usage: qorfx_subject_bench [benchmark flags]. QORFX_CUTOUT_LIBRARY=<file> runs the
// cutout's benchmarks against another build of the cutout than the one beside this program.
#include "fx/nn/models.h"
#include "fx/nn/net.h"
#include "fx/subject/subject.h"
#include "host/ffgl_host.h"
#include "plugin/log.h"
#include "tests/subject_e2e/probe_log.h"
#include "tests/subject_e2e/stage_composite.h"
#include "tests/subject_e2e/subject_photos.h"
#include "tests/support/subject_test_access.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <sstream>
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

// The cutout library the benchmarks load: the one built beside this program, or the file that
// QORFX_CUTOUT_LIBRARY names (another build of it, for figures before and after a change).
const char* cutoutPath() {
    const char* other = std::getenv("QORFX_CUTOUT_LIBRARY");
    return other != nullptr && *other != '\0' ? other : QORFX_CUTOUT_PATH;
}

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

// Sleeps until the next tick, 1/60 s apart unless given; a frame that came late starts the next
// one at once.
class FramePacer {
public:
    explicit FramePacer(std::chrono::nanoseconds period = kFramePeriod) : period_(period) {}
    void wait() {
        std::this_thread::sleep_until(next_);
        next_ = std::max(next_ + period_, Clock::now());
    }

private:
    std::chrono::nanoseconds period_;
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

double workerCpuSeconds(); // below, with the 1080p "Timing" frames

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
    double workerStart = 0.0;
    double workerSeconds = 0.0;
    {
        fx::Subject subject;
        subject.setCaptureInFlight(inFlight);
        if (!subject.initGL()) {
            state.SkipWithError("the subject analysis did not initialise");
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
                            workerStart = workerCpuSeconds();
                        } else {
                            ++results;
                            measuredSeconds = now - firstCounted;
                            workerSeconds = workerCpuSeconds() - workerStart;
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
    state.counters["worker_cpu_pct"] =
        measuredSeconds > 0.0 ? 100.0 * workerSeconds / measuredSeconds : 0.0;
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

// What CutoutFrame shows the three instances: the astronaut photo, or the stage of three people.
enum class CutoutPicture { kAstronaut, kThreePeople };

// People side by side on the stage (tests/subject_e2e/stage_composite.h), all of one height.
struct StageCase {
    const char* name;
    int people;
    double heightShare;
};

constexpr int kStageThreePeople = 3;
constexpr double kStageBandShare = 0.38; // the height of each person in a band on the stage

// Makes the case's stage at 1280x720; skips the benchmark when it cannot.
bool makeStage(const StageCase& c, subjecttest::StageComposite& stage, benchmark::State& state) {
    std::string error;
    if (!subjecttest::makeStageComposite(subjecttest::sideBySide(c.people, c.heightShare), stage,
                                         error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

bool cutoutFramePicture(CutoutPicture which, int width, int height, host::Image& picture,
                        benchmark::State& state) {
    if (which == CutoutPicture::kAstronaut) {
        return loadPicture(subjecttest::astronautWide, width, height, picture, state);
    }
    subjecttest::StageComposite stage;
    if (!makeStage({"three", kStageThreePeople, kStageBandShare}, stage, state)) {
        return false;
    }
    picture = host::resizedImage(stage.picture, width, height);
    return true;
}

void cutoutFrame(benchmark::State& state, CutoutPicture which) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    // llvmpipe draws a 1080p cutout frame in a few hundred ms: 150 frames keep the run short.
    constexpr int kWarmUpFrames = 30;
    constexpr int kFrames = 150;
    host::Image picture;
    if (!cutoutFramePicture(which, kWidth, kHeight, picture, state)) {
        return;
    }
    const double netMs = 1000.0 * segmentationRunSeconds();
    std::string error;
    host::PluginLibrary cutout;
    host::PluginLibrary posterize;
    host::InputTexture input;
    if (!cutout.load(cutoutPath(), error) || cutout.initialise() != FF_SUCCESS ||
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
        Clock::time_point measuredStart;
        double workerStart = 0.0;
        double measuredSeconds = 0.0;
        double workerSeconds = 0.0;
        FramePacer pacer;
        for (auto _ : state) {
            for (int frame = 0; frame < kWarmUpFrames + kFrames; ++frame) {
                pacer.wait();
                if (frame == kWarmUpFrames) {
                    measuredStart = Clock::now();
                    workerStart = workerCpuSeconds();
                }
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
            measuredSeconds = secondsSince(measuredStart);
            workerSeconds = workerCpuSeconds() - workerStart;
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
        state.counters["fps"] = measuredSeconds > 0.0 ? double(kFrames) / measuredSeconds : 0.0;
        state.counters["worker_cpu_pct"] =
            measuredSeconds > 0.0 ? 100.0 * workerSeconds / measuredSeconds : 0.0;
        for (host::PluginInstance* instance : instances) {
            instance->deinstantiate();
        }
    }
    input.release();
    cutout.deinitialise();
    posterize.deinitialise();
}

void CutoutFrame(benchmark::State& state) {
    cutoutFrame(state, CutoutPicture::kAstronaut);
}
BENCHMARK(CutoutFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void CutoutFrameThreePeople(benchmark::State& state) {
    cutoutFrame(state, CutoutPicture::kThreePeople);
}
BENCHMARK(CutoutFrameThreePeople)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    if (!cutout.load(cutoutPath(), error) || cutout.initialise() != FF_SUCCESS ||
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
    if (!cutout.load(cutoutPath(), error) || cutout.initialise() != FF_SUCCESS) {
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
        cutout = childResidentKiB(cutoutPath());
    }
    if (probe < 0 || posterize < 0 || cutout < 0) {
        state.SkipWithError("a child process failed");
        return;
    }
    state.counters["probe_instance_MiB"] = double(probe) / 1024.0;
    state.counters["posterize_instance_MiB"] = double(posterize) / 1024.0;
    state.counters["cutout_instance_MiB"] = double(cutout) / 1024.0;
}

// Loads and initialises the cutout library; skips the benchmark when it cannot.
bool loadCutout(host::PluginLibrary& cutout, benchmark::State& state) {
    std::string error;
    if (!cutout.load(cutoutPath(), error) || cutout.initialise() != FF_SUCCESS) {
        state.SkipWithError(("cannot load the cutout: " + error).c_str());
        return false;
    }
    return true;
}

// ---- moving clips made from the astronaut, against the settled mask of the same frame ----------

constexpr int kClipWidth = 640;
constexpr int kClipHeight = 360;
constexpr int kClipPerson = 320;                      // the astronaut, square
constexpr int kClipTravel = kClipWidth - kClipPerson; // x runs 0..320: always whole in the frame
constexpr int kClipFps = 60;
constexpr int kClipSkipFrames = kClipFps; // the first second is not measured
constexpr int kClipFrames = kClipSkipFrames + 4 * kClipFps;
constexpr int kTimingLive = 0;
constexpr int kTimingDelayPicture = 1;

enum ClipMotion : int {
    kSway = 0,   // 60 px either side of the middle, once a second
    kPan2 = 1,   // back and forth at 2 px a frame
    kPan5 = 2,   // at 5 px a frame
    kFast25 = 3, // at 25 px a frame: report only
};

// Where the astronaut's left edge is at a (possibly fractional) frame number.
double clipX(int motion, double frame) {
    if (motion == kSway) {
        return 0.5 * kClipTravel + 60.0 * std::sin(2.0 * std::numbers::pi * frame / kClipFps);
    }
    const double speed = motion == kPan2 ? 2.0 : motion == kPan5 ? 5.0 : 25.0;
    const double p = std::fmod(std::max(frame, 0.0) * speed, 2.0 * kClipTravel);
    return p <= kClipTravel ? p : 2.0 * kClipTravel - p;
}

int clipPlace(int motion, double frame) {
    return int(std::lround(clipX(motion, frame)));
}

// A textured background: fine diagonal stripes, blotches and a hashed 8 px checker, so that a
// motion estimate has structure everywhere behind the person.
host::Image clipBackground() {
    host::Image background(kClipWidth, kClipHeight);
    for (int y = 0; y < kClipHeight; ++y) {
        for (int x = 0; x < kClipWidth; ++x) {
            const uint32_t cell = uint32_t(x / 8) * 73856093u ^ uint32_t(y / 8) * 19349663u;
            const double blotch = std::sin(x * 0.031) * std::cos(y * 0.043 + x * 0.011);
            const double stripes = std::sin((x + y) * 0.7);
            uint8_t* p = background.pixel(x, y);
            p[0] = uint8_t(
                std::clamp(110.0 + 50.0 * blotch + 20.0 * stripes + (cell % 29), 0.0, 255.0));
            p[1] = uint8_t(
                std::clamp(120.0 + 40.0 * stripes - 30.0 * blotch + (cell % 31), 0.0, 255.0));
            p[2] = uint8_t(std::clamp(100.0 + 60.0 * blotch + (cell % 37), 0.0, 255.0));
            p[3] = 255;
        }
    }
    return background;
}

// The astronaut pasted with its left edge at x on the background, bottom rows.
void clipFrame(const host::Image& background, const host::Image& astronaut, int x,
               host::Image& frame) {
    frame.width = background.width;
    frame.height = background.height;
    frame.rgba = background.rgba;
    for (int y = 0; y < astronaut.height; ++y) {
        std::copy_n(astronaut.pixel(0, y), size_t(astronaut.width) * 4, frame.pixel(x, y));
    }
}

// 1 where the alpha is at least half, into a reused buffer.
void alphaMaskInto(const host::Image& image, std::vector<uint8_t>& mask) {
    mask.resize(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < mask.size(); ++i) {
        mask[i] = image.rgba[i * 4 + 3] >= 128 ? 1 : 0;
    }
}

// Mask pixels with a 4-neighbour outside the mask: the length of its edge, in pixels.
size_t edgeLength(const std::vector<uint8_t>& mask, int width, int height) {
    size_t edge = 0;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            const size_t w = size_t(width);
            edge += mask[i] != 0 && (mask[i - 1] == 0 || mask[i + 1] == 0 || mask[i - w] == 0 ||
                                     mask[i + w] == 0)
                        ? 1
                        : 0;
        }
    }
    return edge;
}

// The settled masks made so far in this process, by place: every clip case shares them.
std::map<int, std::vector<uint8_t>> gStillMasks;

// The cutout's settled mask of the astronaut standing still at each place, made on demand by one
// instance that is shown the place until its mask has stopped changing.
class StillMasks {
public:
    StillMasks(host::PluginLibrary& cutout, const host::Image& background,
               const host::Image& astronaut)
        : cutout_(cutout), background_(background), astronaut_(astronaut), instance_(cutout) {}
    ~StillMasks() {
        if (instance_.isInstantiated()) {
            instance_.deinstantiate();
        }
        input_.release();
    }

    // Makes the masks of every place not made yet; false (with error) when the cutout fails.
    bool make(std::vector<int> places, std::string& error) {
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        for (int place : places) {
            if (gStillMasks.count(place) == 0 && !settle(place, error)) {
                return false;
            }
        }
        host::HostLog::clear();
        return true;
    }

private:
    bool settle(int place, std::string& error) {
        clipFrame(background_, astronaut_, place, frame_);
        if (!instance_.isInstantiated()) {
            if (!input_.create(frame_, error) ||
                !instance_.instantiate(kClipWidth, kClipHeight, error)) {
                return false;
            }
            instance_.setStateChecks(false);
            instance_.setParameter(cutout_.findParameter("Person"), float(kPersonAi));
        }
        input_.update(frame_);
        // Settled: a mask in which no pixel changed side for a quarter of a second, after at
        // least 12 frames.
        constexpr double kQuietSeconds = 0.25;
        constexpr double kMaxSeconds = 4.0;
        const Clock::time_point start = Clock::now();
        Clock::time_point lastChange = start;
        std::vector<uint8_t> previous;
        std::vector<uint8_t> mask;
        for (int frame = 0; secondsSince(start) < kMaxSeconds; ++frame) {
            instance_.process(input_);
            glFinish();
            instance_.readOutputInto(output_);
            alphaMaskInto(output_, mask);
            // Before the first result the mask is empty, and stays so for a while.
            const bool empty = std::find(mask.begin(), mask.end(), 1) == mask.end();
            if (mask != previous || empty) {
                lastChange = Clock::now();
                previous.swap(mask);
            } else if (frame >= 12 && secondsSince(lastChange) >= kQuietSeconds) {
                break;
            }
        }
        gStillMasks[place] = previous;
        return true;
    }

    host::PluginLibrary& cutout_;
    const host::Image& background_;
    const host::Image& astronaut_;
    host::PluginInstance instance_;
    host::InputTexture input_;
    host::Image frame_;
    host::Image output_;
};

// Which of the frames k - 15 .. k the output shows inside the person: the one whose picture its
// opaque pixels match best (every third pixel of every third row).
int shownFrame(const host::Image& output, const host::Image& background,
               const host::Image& astronaut, int motion, int k) {
    int best = k;
    double bestError = -1.0;
    for (int j = k; j >= std::max(0, k - 15); --j) {
        const int x0 = clipPlace(motion, j);
        double error = 0.0;
        int count = 0;
        for (int y = 0; y < output.height; y += 3) {
            for (int x = 0; x < output.width; x += 3) {
                const uint8_t* o = output.pixel(x, y);
                if (o[3] < 250) {
                    continue;
                }
                const bool person = x >= x0 && x < x0 + astronaut.width && y < astronaut.height;
                const uint8_t* s = person ? astronaut.pixel(x - x0, y) : background.pixel(x, y);
                error += std::abs(int(o[0]) - int(s[0])) + std::abs(int(o[1]) - int(s[1])) +
                         std::abs(int(o[2]) - int(s[2]));
                ++count;
            }
        }
        error = count > 0 ? error / count : 0.0;
        if (bestError < 0.0 || error < bestError) {
            bestError = error;
            best = j;
        }
    }
    return best;
}

void MovingClips(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    const int motion = int(state.range(0));
    const int timing = int(state.range(1));
    host::Image astronaut;
    if (!loadPicture(subjecttest::astronautSquare, kClipPerson, kClipPerson, astronaut, state)) {
        return;
    }
    const host::Image background = clipBackground();
    std::string error;
    host::PluginLibrary cutout;
    if (!loadCutout(cutout, state)) {
        return;
    }
    const FFUInt32 timingParam = cutout.findParameter("Timing");
    if (timing != kTimingLive && timingParam == FF_FAIL) {
        state.SkipWithError("this cutout has no \"Timing\" option");
        return;
    }
    std::vector<int> places;
    for (int k = 0; k < kClipFrames; ++k) {
        places.push_back(clipPlace(motion, k));
    }
    std::vector<std::vector<uint8_t>> masks(size_t(kClipFrames - kClipSkipFrames));
    std::vector<int> shown(masks.size());
    double measuredSeconds = 0.0;
    {
        // Made, and the instance that made them gone, before the clip runs.
        if (!StillMasks(cutout, background, astronaut).make(places, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::map<int, std::vector<uint8_t>>& still = gStillMasks;
        host::InputTexture input;
        host::PluginInstance instance(cutout);
        host::Image frame;
        host::Image output;
        clipFrame(background, astronaut, places[0], frame);
        if (!input.create(frame, error) || !instance.instantiate(kClipWidth, kClipHeight, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        instance.setStateChecks(false);
        instance.setParameter(cutout.findParameter("Person"), float(kPersonAi));
        if (timingParam != FF_FAIL) {
            instance.setParameter(timingParam, float(timing));
        }
        for (auto _ : state) {
            FramePacer pacer;
            Clock::time_point measuredStart;
            for (int k = 0; k < kClipFrames; ++k) {
                clipFrame(background, astronaut, places[size_t(k)], frame);
                input.update(frame);
                pacer.wait();
                if (k == kClipSkipFrames) {
                    measuredStart = Clock::now();
                }
                instance.process(input);
                glFinish();
                instance.readOutputInto(output);
                if (k >= kClipSkipFrames) {
                    const size_t i = size_t(k - kClipSkipFrames);
                    alphaMaskInto(output, masks[i]);
                    shown[i] = timing == kTimingLive
                                   ? k
                                   : shownFrame(output, background, astronaut, motion, k);
                }
            }
            measuredSeconds = secondsSince(measuredStart);
        }
        host::HostLog::clear();
        instance.deinstantiate();
        input.release();

        // IoU against the still mask of the place of the picture shown (the frame itself, live).
        std::vector<double> ious;
        std::vector<double> pictureDelay;
        for (size_t i = 0; i < masks.size(); ++i) {
            const int place = clipPlace(motion, shown[i]);
            ious.push_back(shiftedOverlap(masks[i], still.at(place), kClipWidth, 0));
            pictureDelay.push_back(double(int(i) + kClipSkipFrames - shown[i]));
        }
        // The lag: the delay d whose place, the still mask of the frame moved there, fits best
        // (negative: the mask runs ahead of the person).
        double bestLag = -3.0;
        double bestFit = -1.0;
        for (double d = -3.0; d <= 10.0; d += 0.25) {
            double fit = 0.0;
            for (size_t i = 0; i < masks.size(); ++i) {
                const int k = int(i) + kClipSkipFrames;
                const int place = clipPlace(motion, k);
                fit += shiftedOverlap(masks[i], still.at(place), kClipWidth,
                                      int(std::lround(clipX(motion, k - d))) - place);
            }
            if (fit > bestFit) {
                bestFit = fit;
                bestLag = d;
            }
        }
        // The ceiling: still masks of the places L frames apart, shifted into line.
        for (int lag = 1; lag <= 3; ++lag) {
            double sum = 0.0;
            for (size_t i = 0; i < masks.size(); ++i) {
                const int k = int(i) + kClipSkipFrames;
                const int here = clipPlace(motion, k);
                const int before = clipPlace(motion, k - lag);
                sum += shiftedOverlap(still.at(here), still.at(before), kClipWidth, here - before);
            }
            state.counters["ceiling_iou_lag" + std::to_string(lag)] = sum / double(masks.size());
        }
        double meanIou = 0.0;
        for (double v : ious) {
            meanIou += v / double(ious.size());
        }
        state.counters["iou_mean"] = meanIou;
        state.counters["iou_worst"] = percentile(ious, 0.0);
        state.counters["lag_frames"] = bestLag;
        state.counters["fps"] = measuredSeconds > 0.0 ? double(masks.size()) / measuredSeconds : 0;
        if (timing != kTimingLive) {
            state.counters["picture_delay_frames_median"] = percentile(pictureDelay, 0.5);
        }
    }
    cutout.deinitialise();
}
BENCHMARK(MovingClips)
    ->ArgNames({"motion", "timing"})
    ->ArgsProduct({{kSway, kPan2, kPan5, kFast25}, {kTimingLive, kTimingDelayPicture}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- flicker on a still picture with fresh camera noise every frame
// ------------------------------

void StillFlicker(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kWarmUpFrames = 2 * kClipFps;
    constexpr int kFrames = 5 * kClipFps;
    constexpr int kFlickerStep = 64; // alpha change per frame that counts, of 255
    constexpr double kNoiseSigma = 3.0;
    host::Image astronaut;
    if (!loadPicture(subjecttest::astronautSquare, kClipPerson, kClipPerson, astronaut, state)) {
        return;
    }
    const host::Image background = clipBackground();
    host::Image clean;
    clipFrame(background, astronaut, kClipTravel / 2, clean);
    // A pool of noise read from a random place each frame: fresh noise without drawing 700 000
    // normal numbers inside a 1/60 s frame.
    std::mt19937 random(1234);
    std::normal_distribution<double> normal(0.0, kNoiseSigma);
    std::vector<int8_t> pool(size_t(1) << 22);
    for (int8_t& n : pool) {
        n = int8_t(std::clamp(std::lround(normal(random)), -127L, 127L));
    }
    std::uniform_int_distribution<size_t> offset(0, pool.size() - clean.rgba.size());

    std::string error;
    host::PluginLibrary cutout;
    if (!loadCutout(cutout, state)) {
        return;
    }
    std::vector<double> changed;
    size_t edge = 0;
    {
        host::InputTexture input;
        host::PluginInstance instance(cutout);
        if (!input.create(clean, error) || !instance.instantiate(kClipWidth, kClipHeight, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        instance.setStateChecks(false);
        instance.setParameter(cutout.findParameter("Person"), float(kPersonAi));
        host::Image noisy = clean;
        host::Image output;
        std::vector<uint8_t> previousAlpha(size_t(kClipWidth) * kClipHeight);
        std::vector<uint8_t> mask;
        for (auto _ : state) {
            FramePacer pacer;
            for (int frame = 0; frame < kWarmUpFrames + kFrames; ++frame) {
                const int8_t* noise = pool.data() + offset(random);
                for (size_t i = 0; i < clean.rgba.size(); ++i) {
                    noisy.rgba[i] =
                        (i & 3) == 3 ? 255
                                     : uint8_t(std::clamp(int(clean.rgba[i]) + noise[i], 0, 255));
                }
                input.update(noisy);
                pacer.wait();
                instance.process(input);
                glFinish();
                instance.readOutputInto(output);
                size_t count = 0;
                for (size_t i = 0; i < previousAlpha.size(); ++i) {
                    const uint8_t a = output.rgba[i * 4 + 3];
                    count += std::abs(int(a) - int(previousAlpha[i])) > kFlickerStep ? 1 : 0;
                    previousAlpha[i] = a;
                }
                if (frame >= kWarmUpFrames) {
                    changed.push_back(double(count));
                }
            }
        }
        alphaMaskInto(output, mask);
        edge = edgeLength(mask, kClipWidth, kClipHeight);
        host::HostLog::clear();
        instance.deinstantiate();
        input.release();
    }
    cutout.deinitialise();
    double mean = 0.0;
    for (double c : changed) {
        mean += c / double(changed.size());
    }
    state.counters["flicker_px_per_frame"] = mean;
    state.counters["flicker_px_worst_frame"] = percentile(changed, 1.0);
    state.counters["edge_px"] = double(edge);
    state.counters["flicker_pct_of_edge"] = edge > 0 ? 100.0 * mean / double(edge) : 0.0;
}
BENCHMARK(StillFlicker)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the cutout at 1920x1080 with "Timing" at "Live" and at "Delay Picture"
// ----------------------

// CPU seconds of this process's threads other than the calling one whose name is the program's
// (the analysis worker; llvmpipe's threads carry names of their own).
double workerCpuSeconds() {
    const auto readFile = [](const std::string& path) {
        std::ifstream file(path);
        std::string text;
        std::getline(file, text);
        return text;
    };
    const std::string self = readFile("/proc/self/comm");
    const long clockTicks = sysconf(_SC_CLK_TCK);
    const std::string selfTid = std::to_string(gettid());
    double seconds = 0.0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = entry.path().filename().string();
        if (tid == selfTid || readFile(entry.path().string() + "/comm") != self) {
            continue;
        }
        const std::string stat = readFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double ticks = 0.0;
        for (int n = 3; n <= 15 && fields >> field; ++n) {
            if (n >= 14) {
                ticks += std::atof(field.c_str());
            }
        }
        seconds += ticks / double(clockTicks);
    }
    return seconds;
}

// A frame number as twelve 16 x 16 blocks, black for 0 and white for 1, in the top-left corner.
constexpr int kStampBits = 12;
constexpr int kStampBlock = 16;

void stampFrameNumber(uint32_t texture, int height, int number) {
    static std::vector<uint8_t> stamp(size_t(kStampBits) * kStampBlock * kStampBlock * 4);
    const int width = kStampBits * kStampBlock;
    for (int y = 0; y < kStampBlock; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t v = ((number >> (x / kStampBlock)) & 1) != 0 ? 255 : 0;
            uint8_t* p = stamp.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height - kStampBlock, width, kStampBlock, GL_RGBA,
                    GL_UNSIGNED_BYTE, stamp.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The frame number in the output's top-left corner, read at each block's centre.
int readFrameNumber(uint32_t fbo, int height) {
    uint8_t row[kStampBits * kStampBlock * 4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, height - kStampBlock / 2, kStampBits * kStampBlock, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, row);
    int number = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        number |= row[(bit * kStampBlock + kStampBlock / 2) * 4] >= 128 ? 1 << bit : 0;
    }
    return number;
}

// "Invert" keeps the background, where the frame number is, so that with "Delay Picture" the
// number read back is the frame the shown mask was made from: each new number is a new result.
void TimingFrame(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    constexpr int kWarmUpFrames = 30;
    constexpr int kDrainedFrames = 120;
    constexpr int kLiveFrames = 60;
    const int timing = int(state.range(0));
    host::Image picture;
    if (!loadPicture(subjecttest::astronautWide, kWidth, kHeight, picture, state)) {
        return;
    }
    const double netMs = 1000.0 * segmentationRunSeconds();
    std::string error;
    host::PluginLibrary cutout;
    host::InputTexture input;
    if (!loadCutout(cutout, state)) {
        return;
    }
    if (!input.create(picture, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const FFUInt32 timingParam = cutout.findParameter("Timing");
    if (timing != kTimingLive && timingParam == FF_FAIL) {
        state.SkipWithError("this cutout has no \"Timing\" option");
        return;
    }
    const long residentBefore = residentKiB();
    std::vector<double> drainedMs;
    std::vector<double> liveMs;
    std::vector<double> frameMs;
    int results = 0;
    double measuredSeconds = 0.0;
    double workerSeconds = 0.0;
    long residentGrowth = 0;
    {
        host::PluginInstance cut(cutout);
        if (!cut.instantiate(kWidth, kHeight, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        cut.setStateChecks(false);
        cut.setParameter(cutout.findParameter("Person"), float(kPersonAi));
        cut.setParameter(cutout.findParameter("Invert"), 1.0f);
        if (timingParam != FF_FAIL) {
            cut.setParameter(timingParam, float(timing));
        }
        for (auto _ : state) {
            FramePacer pacer;
            int shown = -1;
            double workerStart = 0.0;
            Clock::time_point start;
            for (int frame = 0; frame < kWarmUpFrames + kDrainedFrames + kLiveFrames; ++frame) {
                stampFrameNumber(input.handle(), kHeight, frame);
                const bool drained = frame < kWarmUpFrames + kDrainedFrames;
                if (drained) {
                    glFinish();
                }
                pacer.wait();
                if (frame == kWarmUpFrames) {
                    start = Clock::now();
                    workerStart = workerCpuSeconds();
                }
                const Clock::time_point wall = Clock::now();
                const double t0 = threadCpuSeconds();
                cut.process(input);
                const double t1 = threadCpuSeconds();
                if (drained) {
                    glFinish();
                }
                if (frame < kWarmUpFrames) {
                    continue;
                }
                if (drained) {
                    drainedMs.push_back(1000.0 * (t1 - t0));
                    frameMs.push_back(1000.0 * secondsSince(wall));
                    const int number = readFrameNumber(cut.framebuffer().fbo(), kHeight);
                    results += shown >= 0 && number != shown ? 1 : 0;
                    shown = number;
                } else {
                    liveMs.push_back(1000.0 * (t1 - t0));
                }
                if (frame + 1 == kWarmUpFrames + kDrainedFrames) {
                    measuredSeconds = secondsSince(start);
                    workerSeconds = workerCpuSeconds() - workerStart;
                }
            }
            glFinish();
        }
        residentGrowth = residentKiB() - residentBefore;
        host::HostLog::clear();
        cut.deinstantiate();
    }
    input.release();
    cutout.deinitialise();
    state.counters["call_median_ms"] = percentile(drainedMs, 0.5);
    state.counters["call_p99_ms"] = percentile(drainedMs, 0.99);
    state.counters["live_call_median_ms"] = percentile(liveMs, 0.5);
    state.counters["live_call_p99_ms"] = percentile(liveMs, 0.99);
    state.counters["frame_median_ms"] = percentile(frameMs, 0.5);
    state.counters["net_run_ms"] = netMs;
    state.counters["calls_with_net_time"] = double(
        std::count_if(drainedMs.begin(), drainedMs.end(), [&](double ms) { return ms >= netMs; }));
    state.counters["fps"] = measuredSeconds > 0.0 ? double(kDrainedFrames) / measuredSeconds : 0.0;
    if (timing != kTimingLive) {
        state.counters["results_per_s"] = measuredSeconds > 0.0 ? results / measuredSeconds : 0.0;
    }
    state.counters["worker_cpu_pct"] =
        measuredSeconds > 0.0 ? 100.0 * workerSeconds / measuredSeconds : 0.0;
    state.counters["resident_growth_MiB"] = double(residentGrowth) / 1024.0;
}
BENCHMARK(TimingFrame)
    ->ArgNames({"timing"})
    ->Arg(kTimingLive)
    ->Arg(kTimingDelayPicture)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- performers small in the frame and side by side on a stage ---------------------------------

const StageCase kStageCases[] = {
    {"one_17pct", 1, 0.17},   {"one_25pct", 1, 0.25},  {"one_38pct", 1, 0.38},
    {"one_56pct", 1, 0.56},   {"one_100pct", 1, 1.00}, {"two_38pct", 2, 0.38},
    {"three_38pct", 3, 0.38},
};

// A cutout instance ("AI Person", "Transparent") at the stage's size with the picture as its
// input; skips the benchmark when it cannot.
bool startStageCutout(host::PluginLibrary& cutout, const host::Image& picture,
                      host::InputTexture& input, host::PluginInstance& instance,
                      benchmark::State& state) {
    std::string error;
    if (!input.create(picture, error) ||
        !instance.instantiate(subjecttest::kStageWidth, subjecttest::kStageHeight, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    instance.setStateChecks(false);
    instance.setParameter(cutout.findParameter("Person"), float(kPersonAi));
    instance.setParameter(cutout.findParameter("Background"), float(kBackgroundTransparent));
    return true;
}

void StageComposites(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kStageFps = 30;
    constexpr double kSeconds = 4.0;
    constexpr double kFirstMeasured = 2.0; // the mean is over 2..4 s
    constexpr double kReached = 0.8;
    const StageCase& c = kStageCases[state.range(0)];
    state.SetLabel(c.name);
    std::string error;
    subjecttest::StageComposite stage;
    if (!makeStage(c, stage, state)) {
        return;
    }
    std::vector<subjecttest::PixelBox> scored;
    for (const subjecttest::PixelBox& box : stage.boxes) {
        scored.push_back(subjecttest::grownBox(box, subjecttest::kScoredBoxGrowth));
    }
    host::PluginLibrary cutout;
    if (!loadCutout(cutout, state)) {
        return;
    }
    std::vector<double> sums(scored.size(), 0.0);
    std::vector<int> reachedFrames(scored.size(), -1);
    std::vector<double> reachedSeconds(scored.size(), -1.0);
    int frames = 0;
    int measuredFrames = 0;
    {
        host::InputTexture input;
        host::PluginInstance instance(cutout);
        if (!startStageCutout(cutout, stage.picture, input, instance, state)) {
            return;
        }
        host::Image output;
        for (auto _ : state) {
            FramePacer pacer(std::chrono::nanoseconds(1'000'000'000 / kStageFps));
            const Clock::time_point start = Clock::now();
            for (;;) {
                pacer.wait();
                const double now = secondsSince(start);
                if (now >= kSeconds) {
                    break;
                }
                instance.process(input);
                glFinish();
                instance.readOutputInto(output);
                ++frames;
                const bool measured = now >= kFirstMeasured;
                measuredFrames += measured ? 1 : 0;
                for (size_t p = 0; p < scored.size(); ++p) {
                    const double iou = subjecttest::overlapInBox(output, stage.matte, scored[p]);
                    if (reachedFrames[p] < 0 && iou >= kReached) {
                        reachedFrames[p] = frames;
                        reachedSeconds[p] = now;
                    }
                    sums[p] += measured ? iou : 0.0;
                }
                host::HostLog::clear();
            }
        }
        instance.deinstantiate();
        input.release();
    }
    cutout.deinitialise();
    for (size_t p = 0; p < scored.size(); ++p) {
        const std::string n = std::to_string(p);
        state.counters["iou_p" + n] = measuredFrames > 0 ? sums[p] / measuredFrames : 0.0;
        state.counters["frames_to_0.8_p" + n] = double(reachedFrames[p]);
        state.counters["s_to_0.8_p" + n] = reachedSeconds[p];
    }
    state.counters["fps"] = double(frames) / kSeconds;
}
BENCHMARK(StageComposites)
    ->ArgNames({"case"})
    ->DenseRange(0, int(std::size(kStageCases)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- performers who move on the stage, one picture a frame -------------------------------------

// Both builds are fed at this pace, so that before and after see the same frames at one rate:
// llvmpipe, sharing two cores with the worker, reaches about 2.5 frames a second at 1280x720.
constexpr int kStageClipFps = 2;
// Before the clip, its first picture is shown this long: the networks load and the people there
// are found, as on a stage before anyone moves. Not scored.
constexpr int kStageWarmUpFrames = 5 * kStageClipFps;
constexpr double kStageClipSkipSeconds = 1.5; // of the clip, not scored either
constexpr int kStillStageFrames = 8 * kStageClipFps;
constexpr double kStageGoodIou = 0.8;
constexpr double kStageShownIou = 0.5; // below it after she was found: she is gone

// The moving clips, then the still stages of StageComposites as clips whose people stand still.
int stageClipCaseCount() {
    return int(subjecttest::stageClips().size() + std::size(kStageCases));
}

subjecttest::StageClip stageClipCase(int index) {
    const std::vector<subjecttest::StageClip>& clips = subjecttest::stageClips();
    if (size_t(index) < clips.size()) {
        return clips[size_t(index)];
    }
    const StageCase& c = kStageCases[size_t(index) - clips.size()];
    subjecttest::StageClip clip{c.name, {}, kStillStageFrames};
    for (const subjecttest::StagePerson& p : subjecttest::sideBySide(c.people, c.heightShare)) {
        subjecttest::StageMover still{p.heightShare, double(p.centreX)};
        still.mirrored = p.mirrored;
        clip.people.push_back(still);
    }
    return clip;
}

bool clipMoves(const subjecttest::StageClip& clip) {
    return std::any_of(clip.people.begin(), clip.people.end(), [](const auto& m) {
        return m.pxPerFrame != 0.0 || m.swayFrames > 0 || m.lastHeightShare > 0.0;
    });
}

// The middle of the pixels of the box that on(x, y) holds for; false when there are none.
template <typename On>
bool centreInBox(const subjecttest::PixelBox& box, On on, double& cx, double& cy) {
    double sx = 0.0;
    double sy = 0.0;
    long count = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            if (on(x, y)) {
                sx += x;
                sy += y;
                ++count;
            }
        }
    }
    if (count == 0) {
        return false;
    }
    cx = sx / double(count);
    cy = sy / double(count);
    return true;
}

// One person in one frame of a clip.
struct StageClipScore {
    bool scored = false; // she is in the frame
    bool whollyInside = false;
    double iou = 0.0;
    bool masked = false; // the alpha has pixels in her scored box: maskX, maskY are their middle
    double maskX = 0.0, maskY = 0.0;
    double matteX = 0.0, matteY = 0.0; // the middle of her matte there
};

// The delay d (frames, in quarters, -3..10) whose matte middles, of frame k - d, lie closest to
// the mask's middles of the measured frames k; the smallest delay of those that fit alike (a
// person who stands still has none). Every delay is judged on the same frames: those whose
// frames k - d all lie in the clip.
double stageLagFrames(const std::vector<StageClipScore>& scores, int firstMeasured) {
    constexpr double kMinLag = -3.0;
    constexpr double kMaxLag = 10.0;
    constexpr double kSameFitPx = 0.01;
    const int first = std::max(firstMeasured, int(kMaxLag));
    const int end = int(scores.size()) + int(kMinLag) - 1;
    double bestLag = 0.0;
    double bestError = -1.0;
    for (int q = 0; q <= 80; ++q) {
        const double d = (q % 2 == 0 ? 1.0 : -1.0) * 0.25 * double((q + 1) / 2); // 0, -0.25, 0.25
        if (d < kMinLag || d > kMaxLag) {
            continue;
        }
        double error = 0.0;
        long count = 0;
        for (int k = first; k < end; ++k) {
            const double at = double(k) - d;
            const int a = int(std::floor(at));
            const int b = a + 1;
            if (!scores[size_t(k)].masked || a < 0 || b >= int(scores.size()) ||
                !scores[size_t(a)].scored || !scores[size_t(b)].scored) {
                continue;
            }
            const double f = at - double(a);
            const double x = scores[size_t(a)].matteX * (1 - f) + scores[size_t(b)].matteX * f;
            const double y = scores[size_t(a)].matteY * (1 - f) + scores[size_t(b)].matteY * f;
            error += std::hypot(scores[size_t(k)].maskX - x, scores[size_t(k)].maskY - y);
            ++count;
        }
        error = count > 0 ? error / double(count) : 0.0;
        if (count > 0 && (bestError < 0.0 || error < bestError - kSameFitPx)) {
            bestError = error;
            bestLag = d;
        }
    }
    return bestLag;
}

void StageClips(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    const subjecttest::StageClip clip = stageClipCase(int(state.range(0)));
    state.SetLabel(clip.name);
    std::string error;
    subjecttest::StageClipPictures pictures;
    if (!pictures.load(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    host::PluginLibrary cutout;
    if (!loadCutout(cutout, state)) {
        return;
    }
    const int firstMeasured = int(kStageClipSkipSeconds * kStageClipFps);
    const bool moves = clipMoves(clip);
    std::vector<std::vector<StageClipScore>> scores(
        clip.people.size(), std::vector<StageClipScore>(size_t(clip.frames)));
    std::vector<double> outside;
    double measuredSeconds = 0.0;
    {
        subjecttest::StageComposite stage;
        pictures.make(clip, 0, stage);
        host::InputTexture input;
        host::PluginInstance instance(cutout);
        if (!startStageCutout(cutout, stage.picture, input, instance, state)) {
            return;
        }
        host::Image output;
        for (auto _ : state) {
            FramePacer pacer(std::chrono::nanoseconds(1'000'000'000 / kStageClipFps));
            for (int k = 0; k < kStageWarmUpFrames; ++k) {
                pacer.wait();
                instance.process(input);
                glFinish();
                host::HostLog::clear();
            }
            Clock::time_point measuredStart;
            for (int k = 0; k < clip.frames; ++k) {
                if (moves && k > 0) {
                    pictures.make(clip, k, stage);
                    input.update(stage.picture);
                }
                pacer.wait();
                if (k == firstMeasured) {
                    measuredStart = Clock::now();
                }
                instance.process(input);
                glFinish();
                instance.readOutputInto(output);
                host::HostLog::clear();
                const std::vector<subjecttest::PixelBox> scored = subjecttest::scoredBoxes(stage);
                if (k >= firstMeasured) {
                    outside.push_back(100.0 * subjecttest::keptOutsideBoxes(output, scored));
                }
                for (size_t p = 0; p < scored.size(); ++p) {
                    const subjecttest::PixelBox& box = scored[p];
                    StageClipScore& s = scores[p][size_t(k)];
                    if (box.x1 <= box.x0) {
                        continue;
                    }
                    const subjecttest::PixelBox& own = stage.boxes[p];
                    s.scored = true;
                    s.whollyInside = own.x0 > 0 && own.x1 < subjecttest::kStageWidth;
                    s.iou = subjecttest::overlapInBox(output, stage.matte, box);
                    s.masked = centreInBox(
                        box, [&](int x, int y) { return output.pixel(x, y)[3] >= 128; }, s.maskX,
                        s.maskY);
                    centreInBox(
                        box,
                        [&](int x, int y) {
                            return stage.matte[size_t(y) * subjecttest::kStageWidth + size_t(x)] >=
                                   128;
                        },
                        s.matteX, s.matteY);
                }
            }
            measuredSeconds = secondsSince(measuredStart);
        }
        instance.deinstantiate();
        input.release();
    }
    cutout.deinitialise();
    for (size_t p = 0; p < scores.size(); ++p) {
        const std::vector<StageClipScore>& person = scores[p];
        std::vector<double> ious;
        double centreGap = 0.0;
        long gaps = 0;
        int inside = -1;
        int found = -1;
        long goneAfter = 0;
        for (int k = 0; k < clip.frames; ++k) {
            const StageClipScore& s = person[size_t(k)];
            if (!s.scored) {
                continue;
            }
            inside = inside < 0 && s.whollyInside ? k : inside;
            if (found >= 0 && s.iou < kStageShownIou) {
                ++goneAfter;
            }
            found = found < 0 && s.iou >= kStageGoodIou ? k : found;
            if (k < firstMeasured) {
                continue;
            }
            ious.push_back(s.iou);
            if (s.masked) {
                centreGap += std::hypot(s.maskX - s.matteX, s.maskY - s.matteY);
                ++gaps;
            }
        }
        const std::string n = "_p" + std::to_string(p);
        double mean = 0.0;
        for (double v : ious) {
            mean += v / double(ious.size());
        }
        const auto under =
            std::count_if(ious.begin(), ious.end(), [](double v) { return v < kStageGoodIou; });
        state.counters["iou_mean" + n] = mean;
        state.counters["iou_worst" + n] = percentile(ious, 0.0);
        state.counters["under_0.8_pct" + n] =
            ious.empty() ? 0.0 : 100.0 * double(under) / double(ious.size());
        state.counters["lag_frames" + n] = stageLagFrames(person, firstMeasured);
        state.counters["lag_px" + n] = gaps > 0 ? centreGap / double(gaps) : -1.0;
        // From the first frame she stands wholly inside the frame to the first at 0.8; -1: never.
        state.counters["frames_to_0.8" + n] =
            found >= 0 && inside >= 0 ? double(std::max(found - inside, 0)) : -1.0;
        state.counters["gone_after_found" + n] = double(goneAfter);
    }
    state.counters["outside_pct_mean"] =
        outside.empty()
            ? 0.0
            : std::accumulate(outside.begin(), outside.end(), 0.0) / double(outside.size());
    state.counters["outside_pct_max"] = percentile(outside, 1.0);
    state.counters["fps"] =
        measuredSeconds > 0.0 ? double(clip.frames - firstMeasured) / measuredSeconds : 0.0;
}
BENCHMARK(StageClips)
    ->ArgNames({"case"})
    ->DenseRange(0, stageClipCaseCount() - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- each person's own analysis when the subject follows people --------------------------------

// Analyses the worker has started, of every kind; counted through the subject's analysis hook.
std::atomic<long> gAnalysesStarted{0};

void countAnalysis() {
    gAnalysesStarted.fetch_add(1, std::memory_order_relaxed);
}

const StageCase kStageRegionCases[] = {
    {"one_25pct", 1, 0.25},
    {"two_38pct", 2, kStageBandShare},
    {"three_38pct", kStageThreePeople, kStageBandShare},
};

// What one region slot did over the measured frames.
struct SlotFigures {
    long results = 0;     // its capture changed
    long shownFrames = 0; // frames on which it was shown
    double ageFramesSum = 0.0;
    double ageFramesMax = 0.0;
    double ageWallMsSum = 0.0;
    double ageWallMsMax = 0.0;
    uint64_t lastCapture = 0;
};

void StageRegions(benchmark::State& state) {
    if (!ensureContext(state)) {
        return;
    }
    constexpr int kWidth = subjecttest::kStageWidth;
    constexpr int kHeight = subjecttest::kStageHeight;
    constexpr double kSeconds = 8.0;
    constexpr double kWarmUpSeconds = 2.0; // the networks load and the people are found
    constexpr double kFrameMs = 1000.0 / 60.0;
    const StageCase& c = kStageRegionCases[state.range(0)];
    state.SetLabel(c.name);
    subjecttest::StageComposite stage;
    if (!makeStage(c, stage, state)) {
        return;
    }
    std::string error;
    host::InputTexture input;
    host::HostFramebuffer output;
    if (!input.create(stage.picture, error) || !output.create(kWidth, kHeight, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const float uvMax[2] = {1.0f, 1.0f};
    // The host time of each capture, by its serial (one a frame; a frame is never over 1/30 s
    // early, so twice the 60 a second of the run is room enough).
    std::vector<double> captureTimes(size_t(2 * 60 * kSeconds) + 2, -1.0);
    SlotFigures slots[fx::kStageMaxRegions];
    std::vector<double> frameMs;
    frameMs.reserve(captureTimes.size());
    long measuredFrames = 0;
    long analyses = 0;
    double measuredSeconds = 0.0;
    double workerSeconds = 0.0;
    {
        fx::Subject subject;
        subject.setCaptureInFlight(true);
        subject.setTracksPeople(true);
        subject.setFastNetworks(true); // as the cutout's record asks; QORFX_NN_PATH=sse2: exact
        if (!subject.initGL()) {
            state.SkipWithError("the subject analysis did not initialise");
            return;
        }
        using Access = fx::SubjectTestAccess;
        gAnalysesStarted = 0;
        fx::gAnalysisHook = countAnalysis;
        FramePacer pacer;
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            double last = 0.0;
            double firstMeasured = -1.0;
            double workerStart = 0.0;
            long analysesStart = 0;
            for (;;) {
                pacer.wait();
                const double now = secondsSince(start);
                if (now >= kSeconds) {
                    break;
                }
                fx::flushLog();
                const Clock::time_point wall = Clock::now();
                subject.process(input.handle(), uvMax, kWidth, kHeight, fx::kSubjectAiPerson, 0.25f,
                                false, now, std::clamp(now - last, 0.0, 0.25), output.fbo());
                glFinish(); // the host shows the frame before it makes the next
                const double ms = 1000.0 * secondsSince(wall);
                last = now;
                const uint64_t serial = Access::captureSerial(subject);
                if (serial < captureTimes.size() && captureTimes[serial] < 0.0) {
                    captureTimes[serial] = now;
                }
                if (now < kWarmUpSeconds) {
                    continue;
                }
                frameMs.push_back(ms);
                if (firstMeasured < 0.0) {
                    firstMeasured = now;
                    workerStart = workerCpuSeconds();
                    analysesStart = gAnalysesStarted.load();
                } else {
                    ++measuredFrames;
                }
                for (int slot = 0; slot < fx::kStageMaxRegions; ++slot) {
                    const Access::Region region = Access::region(subject, slot);
                    SlotFigures& f = slots[slot];
                    if (!region.shown || region.capture == 0) {
                        continue;
                    }
                    // The first measured frame only sets where each slot's count starts.
                    if (f.lastCapture != 0 && region.capture != f.lastCapture) {
                        ++f.results;
                    }
                    f.lastCapture = region.capture;
                    if (measuredFrames == 0) {
                        continue;
                    }
                    const double ageFrames = double(serial - region.capture);
                    const double captured =
                        region.capture < captureTimes.size() ? captureTimes[region.capture] : -1.0;
                    const double ageWallMs = captured >= 0.0 ? 1000.0 * (now - captured) : 0.0;
                    ++f.shownFrames;
                    f.ageFramesSum += ageFrames;
                    f.ageFramesMax = std::max(f.ageFramesMax, ageFrames);
                    f.ageWallMsSum += ageWallMs;
                    f.ageWallMsMax = std::max(f.ageWallMsMax, ageWallMs);
                }
            }
            measuredSeconds = firstMeasured >= 0.0 ? secondsSince(start) - firstMeasured : 0.0;
            workerSeconds = workerCpuSeconds() - workerStart;
            analyses = gAnalysesStarted.load() - analysesStart;
        }
        fx::gAnalysisHook = nullptr;
        subject.releaseGL();
    }
    output.release();
    input.release();
    const auto perSecond = [&](double count) {
        return measuredSeconds > 0.0 ? count / measuredSeconds : 0.0;
    };
    int shownSlots = 0;
    for (int slot = 0; slot < fx::kStageMaxRegions; ++slot) {
        const SlotFigures& f = slots[slot];
        if (f.shownFrames == 0) {
            continue;
        }
        ++shownSlots;
        const std::string n = "_r" + std::to_string(slot);
        const double shown = double(f.shownFrames);
        state.counters["results_per_s" + n] = perSecond(double(f.results));
        state.counters["age_frames_mean" + n] = f.ageFramesSum / shown;
        state.counters["age_frames_max" + n] = f.ageFramesMax;
        state.counters["age_ms_mean" + n] = kFrameMs * f.ageFramesSum / shown;
        state.counters["age_ms_max" + n] = kFrameMs * f.ageFramesMax;
        state.counters["age_wall_ms_mean" + n] = f.ageWallMsSum / shown;
        state.counters["age_wall_ms_max" + n] = f.ageWallMsMax;
        state.counters["shown_pct" + n] =
            measuredFrames > 0 ? 100.0 * shown / double(measuredFrames) : 0.0;
    }
    state.counters["regions_shown"] = double(shownSlots);
    state.counters["analyses_per_s"] = perSecond(double(analyses));
    state.counters["worker_cpu_pct"] = perSecond(100.0 * workerSeconds);
    state.counters["worker_ms_per_analysis"] =
        analyses > 0 ? 1000.0 * workerSeconds / double(analyses) : 0.0;
    state.counters["frame_ms_median"] = percentile(frameMs, 0.5);
    state.counters["fps"] = measuredSeconds > 0.0 ? double(measuredFrames) / measuredSeconds : 0.0;
}
BENCHMARK(StageRegions)
    ->ArgNames({"case"})
    ->DenseRange(0, int(std::size(kStageRegionCases)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
