// What unloading does to a plug-in library, in one process, as a host that rescans its plug-ins
// sees it: a library whose instances only ever ran without a subject worker (posterize; the probe
// in "Whole Frame", which starts no worker) unloads completely, while one that ran a worker has
// pinned itself and stays mapped, so no thread of it can ever run on unmapped code; loading it
// again gives the same working library. Linux (dlopen) and Windows (LoadLibrary, under Wine).
// Usage: qorfx_subject_unload_test <QORFX_Posterize> <QORFX_SubjectProbe>
#include "host/ffgl_host.h"
#include "tests/subject_e2e/probe_log.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace subjecttest {
namespace {

std::string gPosterizePath;
std::string gProbePath;

// Whether the library is still part of the process after the host's unload.
bool mapped(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::wstring wide(name.begin(), name.end()); // the module names are ASCII
    return GetModuleHandleW(wide.c_str()) != nullptr;
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
#endif
}

// The AddressSanitizer run preloads a dlclose that does nothing, so the leak check at exit can
// name the modules: nothing unloads there.
bool unloadingUnloads() {
#ifdef _WIN32
    return true;
#else
    const char* preload = std::getenv("LD_PRELOAD");
    return preload == nullptr || std::strstr(preload, "keep_libraries_loaded") == nullptr;
#endif
}

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// One host session over the library: load, one instance driven until stop says so (at most
// maxFrames), de-instantiate, de-initialise, unload. "Person" is set when the library has it.
void runSession(const std::string& path, int personMode, bool (*stop)(const ProbeLine&),
                int maxFrames) {
    host::PluginLibrary plugin;
    std::string error;
    ASSERT_TRUE(plugin.load(path, error)) << error;
    ASSERT_EQ(plugin.initialise(), FF_SUCCESS);
    host::InputTexture input;
    ASSERT_TRUE(input.create(host::makeTestCard(kWidth, kHeight), error)) << error;
    {
        host::PluginInstance instance(plugin);
        ASSERT_TRUE(instance.instantiate(kWidth, kHeight, error)) << error;
        const FFUInt32 person = plugin.findParameter("Person");
        if (person != FF_FAIL) {
            ASSERT_EQ(instance.setParameter(person, float(personMode)), FF_SUCCESS);
        }
        bool stopped = stop == nullptr;
        for (int n = 0; n < maxFrames && !stopped; ++n) {
            ASSERT_EQ(instance.process(input), FF_SUCCESS);
            for (const ProbeLine& line : probeLines(host::HostLog::take())) {
                stopped = stopped || stop(line);
            }
        }
        EXPECT_TRUE(stopped) << "no result within " << maxFrames << " frames";
        EXPECT_EQ(instance.deinstantiate(), FF_SUCCESS);
    }
    input.release();
    EXPECT_EQ(plugin.deinitialise(), FF_SUCCESS);
    plugin.unload();
    host::HostLog::clear();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kResultFrames = 1500; // the networks run many times slower under the sanitizers
#else
constexpr int kResultFrames = 600;
#endif

class ModulePin : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(context_.create(error)) << error;
    }
    static void TearDownTestSuite() { context_.destroy(); }

    static host::GLContext context_;
};

host::GLContext ModulePin::context_;

// The order matters: once the probe ran a worker it stays in the process for good.
TEST_F(ModulePin, OnlyALibraryThatRanAWorkerStaysMappedAfterTheHostUnloadsIt) {
    ASSERT_FALSE(mapped(gPosterizePath));
    ASSERT_FALSE(mapped(gProbePath));
    const bool unloads = unloadingUnloads();

    runSession(gPosterizePath, 0, nullptr, 3);
    ASSERT_FALSE(HasFatalFailure());
    if (unloads) {
        EXPECT_FALSE(mapped(gPosterizePath)) << "posterize stays loaded after its unload";
    }

    // "Whole Frame" starts no worker, so nothing pins the library.
    runSession(gProbePath, 3, nullptr, 30);
    ASSERT_FALSE(HasFatalFailure());
    if (unloads) {
        EXPECT_FALSE(mapped(gProbePath)) << "the probe stays loaded without ever running a worker";
    }

    // "AI Person" until a result arrives: the worker ran and was joined at de-instantiation.
    runSession(gProbePath, 1, carriesAResult, kResultFrames);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(mapped(gProbePath)) << "the probe ran a worker but did not pin itself";

    // The host loads it again: the same mapping, working as before.
    runSession(gProbePath, 1, carriesAResult, kResultFrames);
    EXPECT_TRUE(mapped(gProbePath));
}

} // namespace
} // namespace subjecttest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [gtest flags] POSTERIZE_LIBRARY PROBE_LIBRARY\n", argv[0]);
        return 2;
    }
    subjecttest::gPosterizePath = argv[1];
    subjecttest::gProbePath = argv[2];
    return RUN_ALL_TESTS();
}
