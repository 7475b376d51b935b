// Time of one run() and of load() for each embedded network, single thread. Each benchmark repeats
// seven times and reports mean, median and spread; the median is the figure to quote. Counters give
// the memory a loaded net holds: tensor buffers plus decoded weights, in floats and MB.
#include "fx/nn/models.h"
#include "fx/nn/net.h"

#include <benchmark/benchmark.h>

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

void runNet(benchmark::State& state, const fx::NetDesc& desc, float lo, float hi) {
    fx::Net net;
    net.load(desc);
    fillInput(net, lo, hi);
    net.run(); // first touch of every buffer happens outside the timing
    for (auto _ : state) {
        net.run();
        benchmark::ClobberMemory();
    }
    size_t floats = 0;
    for (size_t i = 0; i < net.shapes().size(); ++i) {
        floats += net.buffer(static_cast<int>(i)).size();
    }
    size_t weights = 0;
    for (const fx::Node& n : net.nodes()) {
        weights += n.weights.size() + n.bias.size();
    }
    state.counters["buffer_floats"] = static_cast<double>(floats);
    state.counters["weight_floats"] = static_cast<double>(weights);
    state.counters["MB"] = static_cast<double>((floats + weights) * sizeof(float)) / 1e6;
}

void loadNet(benchmark::State& state, const fx::NetDesc& desc) {
    fx::Net net;
    for (auto _ : state) {
        net.load(desc);
        benchmark::DoNotOptimize(net.buffer(net.outputIndex()).data());
    }
}

void BM_RunSegNetSquare(benchmark::State& s) {
    runNet(s, fx::kSegNetSquare, 0.0f, 1.0f);
}
void BM_RunSegNetWide(benchmark::State& s) {
    runNet(s, fx::kSegNetWide, 0.0f, 1.0f);
}
void BM_RunFaceNet(benchmark::State& s) {
    runNet(s, fx::kFaceNet, -1.0f, 1.0f);
}
void BM_LoadSegNetSquare(benchmark::State& s) {
    loadNet(s, fx::kSegNetSquare);
}
void BM_LoadSegNetWide(benchmark::State& s) {
    loadNet(s, fx::kSegNetWide);
}
void BM_LoadFaceNet(benchmark::State& s) {
    loadNet(s, fx::kFaceNet);
}

BENCHMARK(BM_RunSegNetSquare)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RunSegNetWide)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RunFaceNet)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadSegNetSquare)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadSegNetWide)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadFaceNet)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
