// A host with two render threads, each with a GL context of its own, driving its own instances
// of the plug-in at the same time: instantiation, frames with moving parameters, and
// deinstantiation overlap freely. Nothing the instances share (registration, prototype, GL
// loader, clock origin, log channel) may race; the ThreadSanitizer run checks that.
#include "host/ffgl_host.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <barrier>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 2;
constexpr int kCycles = 12; // instances per thread, one after the other
constexpr int kFramesPerCycle = 6;

struct ThreadReport {
    std::vector<std::string> failures;
    int frames = 0;
};

void renderThread(host::PluginLibrary& plugin, int index, std::barrier<>& ready,
                  std::barrier<>& done, std::unique_ptr<host::GLContext>& context,
                  ThreadReport& report) {
    std::string error;
    // Contexts are made one after the other: making one initialises the host's GL loader.
    if (index == 1) {
        ready.arrive_and_wait();
    }
    context = std::make_unique<host::GLContext>();
    if (!context->create(error)) {
        report.failures.push_back("context: " + error);
    }
    if (index == 0) {
        ready.arrive_and_wait();
    }
    host::InputTexture input;
    if (report.failures.empty() && !input.create(host::makeTestCard(16, 8), error)) {
        report.failures.push_back("input: " + error);
    }
    const FFUInt32 mix = plugin.findParameter("Mix");
    for (int cycle = 0; cycle < kCycles && report.failures.empty(); ++cycle) {
        host::PluginInstance fx(plugin);
        if (!fx.instantiate(16 + index, 8 + cycle % 3, error)) {
            report.failures.push_back("instantiate: " + error);
            break;
        }
        for (int frame = 0; frame < kFramesPerCycle; ++frame) {
            const float t = static_cast<float>(frame) / kFramesPerCycle;
            fx.setParameter(0, t);
            fx.setParameter(mix, frame % 3 == 0 ? 0.0f : 1.0f - t);
            fx.setBeatInfo(120.0f, t);
            if (fx.process(input) != FF_SUCCESS) {
                report.failures.push_back("frame failed");
            }
            ++report.frames;
        }
        if (fx.deinstantiate() != FF_SUCCESS) {
            report.failures.push_back("deinstantiate failed");
        }
        for (const std::string& line : fx.stateFailures()) {
            report.failures.push_back(line);
        }
    }
    input.release();
    // Both threads are done with GL before either context (and with it the display) goes.
    done.arrive_and_wait();
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

TEST(TwoHostThreads, InstancesOnTwoRenderThreadsRunSideBySide) {
    host::PluginLibrary& plugin = hosttest::plugin();
    host::HostLog::clear();

    std::barrier<> ready(kThreads);
    std::barrier<> done(kThreads);
    std::unique_ptr<host::GLContext> contexts[kThreads];
    ThreadReport reports[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(renderThread, std::ref(plugin), i, std::ref(ready), std::ref(done),
                             std::ref(contexts[i]), std::ref(reports[i]));
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(reports[i].failures.empty())
            << "thread " << i << ": " << reports[i].failures.front();
        EXPECT_EQ(reports[i].frames, kCycles * kFramesPerCycle) << "thread " << i;
    }
    // Nothing failed, so the plug-in had nothing to say.
    const std::vector<host::LogLine> lines = host::HostLog::take();
    EXPECT_TRUE(lines.empty()) << lines.front().text;

    for (auto& context : contexts) {
        context.reset();
    }
}

} // namespace

int main(int argc, char** argv) {
    // Only the render threads have contexts.
    return hosttest::runTests(argc, argv, hosttest::MainThreadContext::None);
}
