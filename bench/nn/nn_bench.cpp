// Time of one run() and of load() for each embedded network, single thread, on every kernel path
// this processor has (sse2 is the exact path every effect gets unless it opts in; the label names
// the path). Each benchmark repeats seven times and reports mean, median and spread; the median is
// the figure to quote. Counters give the memory a loaded net holds: tensor buffers plus decoded
// weights, in floats and MB, and the wider paths' repacked weights and scratch.
#include "fx/nn/models.h"
#include "fx/nn/net.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// A smooth, deterministic test picture in the input's value range.
void fillInput(fx::Net& net, float lo, float hi) {
    const fx::TensorShape& s = net.shapes()[net.inputIndex()];
    auto& in = net.buffer(net.inputIndex());
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            for (int c = 0; c < s.c; ++c) {
                const float t = static_cast<float>((x * (c + 1) + y * (3 - c)) % 256) / 255.0f;
                in[(y * s.w + x) * s.c + c] = lo + (hi - lo) * t;
            }
        }
    }
}

void runNet(benchmark::State& state, const fx::NetDesc& desc, float lo, float hi,
            fx::KernelPath path) {
    fx::Net net;
    net.load(desc, path);
    state.SetLabel(fx::kernelPathName(net.kernelPath()));
    fillInput(net, lo, hi);
    net.run(); // first touch of every buffer happens outside the timing
    for (auto _ : state) {
        net.run();
        benchmark::ClobberMemory();
    }
    const size_t floats = net.tensorFloats();
    size_t weights = 0;
    for (const fx::Node& n : net.nodes()) {
        weights += n.weights.size() + n.bias.size();
    }
    state.counters["buffer_floats"] = static_cast<double>(floats);
    state.counters["weight_floats"] = static_cast<double>(weights);
    state.counters["repacked_floats"] = static_cast<double>(net.repackedFloats());
    state.counters["MB"] =
        static_cast<double>((floats + weights + net.repackedFloats()) * sizeof(float)) / 1e6;
}

void loadNet(benchmark::State& state, const fx::NetDesc& desc) {
    fx::Net net;
    for (auto _ : state) {
        net.load(desc);
        benchmark::DoNotOptimize(net.buffer(net.outputIndex()).data());
    }
}

struct NetCase {
    const char* name;
    const fx::NetDesc* desc;
    float lo;
    float hi;
};

const NetCase kNets[] = {
    {"SegNetSquare", &fx::kSegNetSquare, 0.0f, 1.0f},
    {"SegNetWide", &fx::kSegNetWide, 0.0f, 1.0f},
    {"FaceNet", &fx::kFaceNet, -1.0f, 1.0f},
};

void registerAll() {
    const fx::ProcessorFeatures cpu = fx::processorFeatures();
    for (const NetCase& n : kNets) {
        for (fx::KernelPath path :
             {fx::KernelPath::Sse2, fx::KernelPath::Avx2, fx::KernelPath::Avx512}) {
            if ((path == fx::KernelPath::Avx2 && !cpu.avx2Fma) ||
                (path == fx::KernelPath::Avx512 && !(cpu.avx2Fma && cpu.avx512))) {
                continue;
            }
            const std::string name =
                std::string("BM_Run") + n.name + "/" + fx::kernelPathName(path);
            benchmark::RegisterBenchmark(
                name.c_str(),
                [n, path](benchmark::State& s) { runNet(s, *n.desc, n.lo, n.hi, path); })
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(7)
                ->ReportAggregatesOnly(true);
        }
    }
    for (const NetCase& n : kNets) {
        benchmark::RegisterBenchmark((std::string("BM_Load") + n.name).c_str(),
                                     [n](benchmark::State& s) { loadNet(s, *n.desc); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerAll();
    std::printf("kernel path for networks that opt in: %s\n",
                fx::kernelPathName(fx::processorKernelPath()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
