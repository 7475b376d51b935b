// A long evening in a host: a thousand instances made, driven and destroyed, several alive at
// once, every parameter moving every frame. Afterwards nothing of the plug-in may be left: no GL
// object, no heap block, no log line.
#include "host/ffgl_host.h"
#include "tests/support/gl_object_census.h"
#include "tests/support/leak_check.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCycles = 1000;
constexpr size_t kMaxAlive = 4; // instances alive at once
// Small outputs keep a thousand frames per instance generation cheap on llvmpipe.
constexpr int kSizes[][2] = {{8, 8}, {12, 6}, {1, 1}, {16, 9}, {5, 11}};

// A deterministic value in [0, 1) for parameter p of frame f.
float moving(int frame, size_t p) {
    const double x = std::sin(frame * 12.9898 + static_cast<double>(p) * 78.233) * 43758.5453;
    return static_cast<float>(x - std::floor(x));
}

census::GLObjectCounts times(const census::GLObjectCounts& c, int64_t n) {
    return {c.textures * n,     c.shaders * n,       c.programs * n,     c.buffers * n,
            c.framebuffers * n, c.renderbuffers * n, c.vertexArrays * n, c.syncs * n};
}

TEST(Churn, ThousandInstancesLeaveNoGLObjectNoHeapBlockNoLogLine) {
    host::PluginLibrary& plugin = hosttest::plugin();
    const std::vector<host::ParameterInfo> params = plugin.parameters();
    ASSERT_FALSE(params.empty());
    const FFUInt32 mix = plugin.findParameter("Mix");
    ASSERT_NE(mix, FF_FAIL);

    std::string error;
    {
        // The plug-in initialises GLEW at its first instantiation, which rewrites the pointers
        // the census wraps: let that happen first.
        host::PluginInstance first(plugin);
        ASSERT_TRUE(first.instantiate(4, 4, error)) << error;
        ASSERT_EQ(first.deinstantiate(), FF_SUCCESS);
    }
    host::InputTexture input;
    ASSERT_TRUE(input.create(host::makeTestCard(24, 16), 32, 16, error)) << error;
    host::HostLog::clear();

    census::GLObjectCensus census;
    census::GLObjectCounts perInstance;
    std::deque<std::unique_ptr<host::PluginInstance>> alive;
    std::vector<std::string> failures;
    int frame = 0;
    for (int cycle = 0; cycle < kCycles && failures.empty(); ++cycle) {
        const auto& size = kSizes[cycle % std::size(kSizes)];
        auto instance = std::make_unique<host::PluginInstance>(plugin);
        if (!instance->instantiate(size[0], size[1], error)) {
            failures.push_back("cycle " + std::to_string(cycle) + ": " + error);
            break;
        }
        alive.push_back(std::move(instance));

        for (const auto& fx : alive) {
            ++frame;
            for (const host::ParameterInfo& p : params) {
                // Options move over their whole element range, the rest over 0..1; every tenth
                // frame passes the input through and the next one resumes the effect.
                float value = moving(frame, p.index);
                if (!p.elementNames.empty()) {
                    value *= static_cast<float>(p.elementNames.size() - 1);
                }
                if (p.index == mix && frame % 10 == 0) {
                    value = 0.0f;
                }
                if (fx->setParameter(p.index, value) != FF_SUCCESS) {
                    failures.push_back("set " + p.name + " failed");
                }
            }
            fx->setBeatInfo(60.0f + 120.0f * moving(frame, 99), moving(frame, 98) * 8.0f);
            if (fx->process(input) != FF_SUCCESS) {
                failures.push_back("frame " + std::to_string(frame) + " failed");
            }
        }
        // Every live instance holds the same set of objects (its own, the host's framebuffer
        // for it): the census must see them, and frames must not add to them.
        if (cycle == 0) {
            perInstance = census.live();
            std::printf("one instance and its host framebuffer hold: %s\n",
                        census::describe(perInstance).c_str());
            if (perInstance.programs < 1 || perInstance.textures < 2 ||
                perInstance.vertexArrays < 1) {
                failures.push_back("the census does not see the plug-in's objects: " +
                                   census::describe(perInstance));
            }
        } else if (census.live() != times(perInstance, static_cast<int64_t>(alive.size()))) {
            failures.push_back("cycle " + std::to_string(cycle) + ": " +
                               std::to_string(alive.size()) + " instances hold " +
                               census::describe(census.live()) + ", one held " +
                               census::describe(perInstance));
        }
        if (cycle % 7 == 3) {
            // Hosts resize live instances now and then.
            if (alive.front()->resize(size[1], size[0]) != FF_SUCCESS) {
                failures.push_back("resize failed in cycle " + std::to_string(cycle));
            }
        }
        if (alive.size() > kMaxAlive) {
            // Alternate between the oldest and the newest, so lifetimes interleave.
            auto victim = cycle % 2 == 0 ? alive.begin() : alive.end() - 2;
            if ((*victim)->deinstantiate() != FF_SUCCESS) {
                failures.push_back("deinstantiate failed in cycle " + std::to_string(cycle));
            }
            for (const std::string& line : (*victim)->stateFailures()) {
                failures.push_back(line);
            }
            alive.erase(victim);
        }
    }
    for (auto& fx : alive) {
        EXPECT_EQ(fx->deinstantiate(), FF_SUCCESS);
        for (const std::string& line : fx->stateFailures()) {
            failures.push_back(line);
        }
    }
    alive.clear();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();

    // The host has released its framebuffers; the input texture existed before the census.
    const census::GLObjectCounts left = census.live();
    EXPECT_EQ(left, census::GLObjectCounts{}) << "GL objects left: " << census::describe(left);
    input.release();

    // Nothing went wrong, so the plug-in had nothing to say; and no line waits in its queue.
    const std::vector<host::LogLine> lines = host::HostLog::take();
    EXPECT_TRUE(lines.empty()) << lines.size() << " log lines, first: " << lines.front().text;

    EXPECT_FALSE(census::heapHasLeaks()) << "LeakSanitizer found unreachable heap blocks";
    if (!QORFX_HAS_LEAK_CHECK) {
        std::printf("heap leak check: only in the AddressSanitizer build\n");
    }
}

} // namespace
