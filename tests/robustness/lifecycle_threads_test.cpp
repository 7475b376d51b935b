// A host that keeps one instance of the real plug-in alive while its GL thread cycles the
// library's lifecycle (INITIALISE, a second instance instantiated, rendered and deinstantiated,
// DEINITIALISE) and renders the kept instance in between, and while another thread sends that
// instance values and beats in a tight loop and asks for metadata. Nothing the any-thread codes
// read may be freed or written by the lifecycle codes under them (the ThreadSanitizer run checks
// that), and every beat the GL thread reads back is one the other thread sent whole.
#include "ffgl/plugin.h"
#include "host/ffgl_host.h"
#include "tests/support/beat_pairs.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testbeats::beatOf;
using testbeats::kBeats;
using testbeats::phaseOf;
using testbeats::tempoOf;

constexpr int kCycles = 5;
constexpr int kFramesPerCycle = 4;
constexpr int kBeatChangesPerFrame = 100;
constexpr auto kReadingTimeout = std::chrono::seconds(5);

TEST(LifecycleThreads, ValuesAndBeatsFromAnotherThreadWhileTheGLThreadCyclesTheLibrary) {
    host::PluginLibrary& plugin = hosttest::plugin();
    host::HostLog::clear();
    const FFUInt32 parameterCount = plugin.parameterCount();
    ASSERT_NE(parameterCount, FF_FAIL);
    ASSERT_GT(parameterCount, 0u);

    std::string error;
    host::InputTexture input;
    ASSERT_TRUE(input.create(host::makeTestCard(32, 16), error)) << error;
    host::PluginInstance kept(plugin);
    ASSERT_TRUE(kept.instantiate(32, 16, error)) << error;
    // Posterize draws neither tempo nor phase, so the GL thread reads the pair the way a frame
    // does: one load of the instance's beat, between its frames.
    const auto* keptPlugin = static_cast<const CFFGLPlugin*>(kept.id());

    std::atomic<bool> stop{false};
    std::atomic<int> beatsSent{0};
    std::thread sender([&] {
        for (int i = 1; !stop.load(std::memory_order_relaxed); ++i) {
            const int n = i % kBeats;
            const FFUInt32 index = static_cast<FFUInt32>(i) % parameterCount;
            kept.setParameter(index, static_cast<float>(n) / static_cast<float>(kBeats));
            kept.setBeatInfo(tempoOf(n), phaseOf(n));
            // Metadata, answered by the prototype the GL thread makes and deletes meanwhile.
            plugin.parameterType(index);
            beatsSent.store(i, std::memory_order_relaxed);
        }
    });
    while (beatsSent.load(std::memory_order_relaxed) == 0) {
        std::this_thread::yield();
    }

    std::vector<std::string> failures;
    std::set<int> beatsSeen;
    int tornBeats = 0;
    auto renderKept = [&] {
        for (int frame = 0; frame < kFramesPerCycle; ++frame) {
            if (kept.process(input) != FF_SUCCESS) {
                failures.push_back("a frame of the kept instance failed");
            }
            // The pair is read until the sender has moved it on many times, so that reads overlap
            // its stores however the two threads are scheduled: a store that tears leaves its
            // half-made pair here.
            // A plug-in that drops beats ends the reading at the deadline, and the count of beats
            // seen fails the test.
            const auto deadline = std::chrono::steady_clock::now() + kReadingTimeout;
            int last = -1;
            for (int changes = 0, reads = 0; changes < kBeatChangesPerFrame;) {
                const CFFGLPlugin::BeatInfo pair = keptPlugin->beat();
                const int beat = beatOf(pair.bpm, pair.barPhase);
                if (beat < 0) {
                    ++tornBeats;
                    ++changes;
                } else if (beat != last) {
                    last = beat;
                    beatsSeen.insert(beat);
                    ++changes;
                } else if (++reads % 1024 == 0) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        break;
                    }
                    std::this_thread::yield(); // the sender may be waiting for this core
                }
            }
        }
    };
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        renderKept();
        if (plugin.initialise() != FF_SUCCESS) {
            failures.push_back("INITIALISE failed");
        }
        host::PluginInstance second(plugin);
        if (!second.instantiate(16, 8 + cycle, error)) {
            failures.push_back("instantiate: " + error);
        } else {
            for (int frame = 0; frame < kFramesPerCycle; ++frame) {
                if (second.process(input) != FF_SUCCESS) {
                    failures.push_back("a frame of the second instance failed");
                }
                renderKept();
            }
            if (second.deinstantiate() != FF_SUCCESS) {
                failures.push_back("deinstantiate failed");
            }
        }
        failures.insert(failures.end(), second.stateFailures().begin(),
                        second.stateFailures().end());
        if (plugin.deinitialise() != FF_SUCCESS) {
            failures.push_back("DEINITIALISE failed");
        }
    }
    renderKept(); // values and beats still reach an instance that outlived DEINITIALISE
    stop.store(true, std::memory_order_relaxed);
    sender.join();

    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(tornBeats, 0) << "frames would have seen a tempo with another beat's phase";
    EXPECT_GE(beatsSeen.size(), 2u) << "the beats did not change while frames ran";
    EXPECT_TRUE(kept.stateFailures().empty()) << kept.stateFailures().front();
    EXPECT_EQ(kept.deinstantiate(), FF_SUCCESS);
    input.release();
    // Nothing failed, so the plug-in had nothing to say.
    const std::vector<host::LogLine> lines = host::HostLog::take();
    EXPECT_TRUE(lines.empty()) << lines.front().text;
    // The environment de-initialises the library it initialised.
    EXPECT_EQ(plugin.initialise(), FF_SUCCESS);
}

} // namespace
