// Frame cost of the posterize plug-in on the headless host, at 1920x1080 and 3840x2160:
// - EffectAgainstPassThrough: one effect frame, one passed-through frame ("Mix" 0) and one frame
//   of a one-read pass per iteration, each waited for with glFinish; reports the three frame
//   times and the effect's and the one-read pass's ratios to the pass-through. The one-read pass
//   is assembled from the same header as the effect with a body that only returns srcPM( uv ):
//   the floor of any effect pass, so the cost of the effect's own reads and arithmetic shows
//   next to it in every run.
// - ProcessOpenGLCpu: the CPU time of one ProcessOpenGL call without waiting for the GPU (what
//   the host's frame loop pays); the GPU is drained outside the timed part.
// Usage: qorfx_plugin_bench [benchmark flags] [path of the plug-in library]
#include "fx/effect_info.h"
#include "fx/frame.h"
#include "fx/gl/gl_state.h"
#include "fx/pass_effect.h"
#include "host/ffgl_host.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

std::string gPluginPath = QORFX_PLUGIN_PATH;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One texture read per pixel (main's own read of the input is the same one): what any effect
// pass costs before its own work.
constexpr const char* kOneReadBody = R"glsl(
vec4 effect( vec2 uv )
{
    return srcPM( uv );
}
)glsl";

const fx::EffectInfo kOneReadInfo{.id = "1rd0", .name = "one-read", .slug = "one-read"};

// The one-read pass drawn as the plug-in draws its effect: into the host's framebuffer, from the
// host's input, with the shared uniforms of a frame at mix 1.
class OneReadPass {
public:
    OneReadPass() : effect_(kOneReadInfo, kOneReadBody) {}

    bool initGL(const host::PluginInstance& instance, const host::InputTexture& input) {
        const FFGLTextureStruct& texture = input.record();
        frame_.width = instance.framebuffer().width();
        frame_.height = instance.framebuffer().height();
        frame_.inputTexture = texture.Handle;
        frame_.uvMax[0] = float(texture.Width) / float(texture.HardwareWidth);
        frame_.uvMax[1] = float(texture.Height) / float(texture.HardwareHeight);
        frame_.hostFbo = instance.framebuffer().fbo();
        frame_.mix = 1.0f;
        return effect_.initGL();
    }
    void deinitGL() { effect_.deinitGL(); }

    void draw() {
        effect_.render(frame_);
        // The host's next call expects the default state the plug-in leaves.
        fx::resetGLState();
    }

private:
    fx::PassEffect effect_;
    fx::Frame frame_;
};

// One context, one loaded plug-in, and per output size one instance with its input (a test
// card of the output's size), made on first use and kept for the whole run.
struct Session {
    host::GLContext context;
    host::PluginLibrary library;
    FFUInt32 mix = FF_FAIL;

    struct Output {
        std::unique_ptr<host::PluginInstance> instance;
        host::InputTexture input;
        OneReadPass oneRead;
    };
    std::map<std::pair<int, int>, Output> outputs;

    bool open(std::string& error) {
        if (!context.create(error) || !library.load(gPluginPath, error)) {
            return false;
        }
        if (library.initialise() != FF_SUCCESS) {
            error = "the plug-in did not initialise";
            return false;
        }
        mix = library.findParameter("Mix");
        return true;
    }

    Output* output(int width, int height, std::string& error) {
        Output& out = outputs[{width, height}];
        if (out.instance) {
            return &out;
        }
        if (!out.input.create(host::makeTestCard(width, height), error)) {
            return nullptr;
        }
        out.instance = std::make_unique<host::PluginInstance>(library);
        if (!out.instance->instantiate(width, height, error)) {
            out.instance.reset();
            return nullptr;
        }
        // Only what a host does around a call: bind its framebuffer, call plugMain.
        out.instance->setStateChecks(false);
        if (!out.oneRead.initGL(*out.instance, out.input)) {
            error = "the one-read pass did not link";
            out.oneRead.deinitGL();
            out.instance->deinstantiate();
            out.instance.reset();
            return nullptr;
        }
        return &out;
    }

    void close() {
        for (auto& [size, out] : outputs) {
            out.oneRead.deinitGL();
            if (out.instance) {
                out.instance->deinstantiate();
            }
            out.input.release();
        }
        outputs.clear();
        library.deinitialise();
    }
};

Session* gSession = nullptr;

Session::Output* prepare(benchmark::State& state) {
    std::string error;
    Session::Output* out = gSession->output(int(state.range(0)), int(state.range(1)), error);
    if (out == nullptr) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    // Defaults for every effect parameter; warm up both paths (first frames compile the
    // driver's shader variants).
    for (const float mix : {0.0f, 1.0f}) {
        out->instance->setParameter(gSession->mix, mix);
        out->instance->process(out->input);
    }
    out->oneRead.draw();
    glFinish();
    return out;
}

void EffectAgainstPassThrough(benchmark::State& state) {
    Session::Output* out = prepare(state);
    if (out == nullptr) {
        return;
    }
    double effectSeconds = 0.0;
    double passThroughSeconds = 0.0;
    double oneReadSeconds = 0.0;
    for (auto _ : state) {
        out->instance->setParameter(gSession->mix, 1.0f);
        Clock::time_point start = Clock::now();
        out->instance->process(out->input);
        glFinish();
        const double effect = secondsSince(start);

        out->instance->setParameter(gSession->mix, 0.0f);
        start = Clock::now();
        out->instance->process(out->input);
        glFinish();
        const double passThrough = secondsSince(start);

        start = Clock::now();
        out->oneRead.draw();
        glFinish();
        const double oneRead = secondsSince(start);

        effectSeconds += effect;
        passThroughSeconds += passThrough;
        oneReadSeconds += oneRead;
        state.SetIterationTime(effect + passThrough + oneRead);
    }
    const double frames = double(state.iterations());
    const auto toPassThrough = [&](double seconds) {
        return passThroughSeconds > 0.0 ? seconds / passThroughSeconds : 0.0;
    };
    state.counters["effect_ms"] = 1000.0 * effectSeconds / frames;
    state.counters["passthrough_ms"] = 1000.0 * passThroughSeconds / frames;
    state.counters["ratio"] = toPassThrough(effectSeconds);
    state.counters["oneread_ms"] = 1000.0 * oneReadSeconds / frames;
    state.counters["oneread_ratio"] = toPassThrough(oneReadSeconds);
}

void ProcessOpenGLCpu(benchmark::State& state) {
    Session::Output* out = prepare(state);
    if (out == nullptr) {
        return;
    }
    out->instance->setParameter(gSession->mix, 1.0f);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        out->instance->process(out->input);
        state.SetIterationTime(secondsSince(start));
        glFinish();
    }
}

BENCHMARK(EffectAgainstPassThrough)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->MinTime(2.0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Each iteration also waits for the GPU outside the timed part, so a fixed count keeps the run
// short: the timed call is tiny next to the frame it queues.
BENCHMARK(ProcessOpenGLCpu)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) {
        gPluginPath = argv[1];
    }
    Session session;
    std::string error;
    if (!session.open(error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", gPluginPath.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s\n", session.context.renderer().c_str());
    gSession = &session;
    benchmark::RunSpecifiedBenchmarks();
    gSession = nullptr;
    session.close();
    benchmark::Shutdown();
    return 0;
}
