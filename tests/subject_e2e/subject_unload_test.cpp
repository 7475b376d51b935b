// What unloading does to a plug-in library, in one process, as a host that rescans its plug-ins
// sees it: a library whose instances only ever ran without a subject worker (posterize; the probe
// in "Whole Frame", which starts no worker) unloads completely, while one that ran a worker has
// pinned itself and stays mapped, so no thread of it can ever run on unmapped code; loading it
// again gives the same working library. Several libraries of the framework loaded at once each
// keep their own registration, state, analyses and pin, also through instance churn. Linux
// (dlopen) and Windows (LoadLibrary, under Wine).
// Usage: qorfx_subject_unload_test <QORFX_Posterize> <QORFX_SubjectProbe> <QORFX_Cutout>
#include "host/ffgl_host.h"
#include "tests/subject_e2e/probe_log.h"
#include "tests/subject_e2e/subject_photos.h"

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
#include <memory>
#include <string>

namespace subjecttest {
namespace {

std::string gPosterizePath;
std::string gProbePath;
std::string gCutoutPath;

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

// A loaded and initialised library that the test de-initialises and unloads when it ends.
struct LoadedLibrary {
    host::PluginLibrary plugin;
    explicit LoadedLibrary(const std::string& path) {
        std::string error;
        EXPECT_TRUE(plugin.load(path, error)) << error;
        EXPECT_EQ(plugin.initialise(), FF_SUCCESS);
    }
    ~LoadedLibrary() {
        if (plugin.isLoaded()) {
            EXPECT_EQ(plugin.deinitialise(), FF_SUCCESS);
            plugin.unload();
        }
    }
};

// One instance over its own input, at the picture's size.
struct Slot {
    host::InputTexture input;
    std::unique_ptr<host::PluginInstance> instance;
    Slot(host::PluginLibrary& plugin, const host::Image& picture, int personMode) {
        std::string error;
        EXPECT_TRUE(input.create(picture, error)) << error;
        instance = std::make_unique<host::PluginInstance>(plugin);
        EXPECT_TRUE(instance->instantiate(picture.width, picture.height, error)) << error;
        const FFUInt32 person = plugin.findParameter("Person");
        if (person != FF_FAIL) {
            EXPECT_EQ(instance->setParameter(person, float(personMode)), FF_SUCCESS);
        }
    }
    ~Slot() {
        EXPECT_EQ(instance->deinstantiate(), FF_SUCCESS);
        instance.reset();
        input.release();
    }
    FFResult frame() { return instance->process(input); }
    int alphaCount() const {
        const host::Image out = instance->readOutput();
        int count = 0;
        for (size_t i = 3; i < out.rgba.size(); i += 4) {
            count += out.rgba[i] != 0 ? 1 : 0;
        }
        return count;
    }
};

std::string idOf(const host::PluginLibrary& plugin) {
    const PluginInfoStruct* info = plugin.info();
    return info != nullptr ? std::string(info->PluginUniqueID, 4) : std::string();
}

constexpr int kAiPerson = 1;
constexpr int kWholeFrame = 3;

// Posterize and the cutout in one process: each answers with its own registration and
// parameters, renders as it does alone, and only the cutout, which ran a worker, pins itself.
TEST_F(ModulePin, PosterizeAndCutoutTogetherKeepTheirOwnStateAndOnlyTheCutoutPinsItself) {
    ASSERT_FALSE(mapped(gCutoutPath));
    const bool unloads = unloadingUnloads();
    std::string error;
    host::Image astronaut;
    ASSERT_TRUE(astronautSquare(astronaut, error)) << error;
    {
        LoadedLibrary posterize(gPosterizePath);
        LoadedLibrary cutout(gCutoutPath);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(idOf(posterize.plugin), "Qz7r");
        EXPECT_EQ(idOf(cutout.plugin), "QzCo");
        EXPECT_NE(posterize.plugin.findParameter("Inks"), FF_FAIL);
        EXPECT_EQ(posterize.plugin.findParameter("Background"), FF_FAIL);
        EXPECT_NE(cutout.plugin.findParameter("Background"), FF_FAIL);

        Slot print(posterize.plugin, astronaut, 0);
        Slot cut(cutout.plugin, astronaut, kAiPerson);
        Slot whole(cutout.plugin, astronaut, kWholeFrame);
        ASSERT_FALSE(HasFailure());
        // Posterize's "Mix" at 0 leaves the cutout's where it was.
        ASSERT_EQ(print.instance->setParameter(posterize.plugin.findParameter("Mix"), 0.0f),
                  FF_SUCCESS);
        EXPECT_EQ(cut.instance->parameter(cutout.plugin.findParameter("Mix")), 1.0f);
        int frames = 0;
        for (; frames < kResultFrames && cut.alphaCount() == 0; ++frames) {
            ASSERT_EQ(print.frame(), FF_SUCCESS);
            ASSERT_EQ(cut.frame(), FF_SUCCESS);
            ASSERT_EQ(whole.frame(), FF_SUCCESS);
        }
        EXPECT_LT(frames, kResultFrames) << "the cutout found no person";
        EXPECT_TRUE(print.instance->readOutput().rgba == astronaut.rgba);
        EXPECT_TRUE(whole.instance->readOutput().rgba == astronaut.rgba);
    }
    if (unloads) {
        EXPECT_FALSE(mapped(gPosterizePath)) << "posterize stays loaded beside the cutout";
    }
    EXPECT_TRUE(mapped(gCutoutPath)) << "the cutout ran a worker but did not pin itself";
    host::HostLog::clear();
}

// The probe and two cutout instances analyse at the same time, each on its own: the cutout's
// alpha is the probe's mask on the same photo, and the cutout on the rocket stays clear.
TEST_F(ModulePin, ProbeAndCutoutAnalyseSideBySideEachOnItsOwnFrames) {
    std::string error;
    host::Image astronaut;
    host::Image rocket;
    ASSERT_TRUE(astronautSquare(astronaut, error)) << error;
    ASSERT_TRUE(rocketSquare(rocket, error)) << error;
    LoadedLibrary probe(gProbePath);
    LoadedLibrary cutout(gCutoutPath);
    ASSERT_FALSE(HasFailure());
    Slot mask(probe.plugin, astronaut, kAiPerson); // "Show" = "Mask"
    Slot cut(cutout.plugin, astronaut, kAiPerson);
    Slot clear(cutout.plugin, rocket, kAiPerson);
    ASSERT_FALSE(HasFailure());
    bool probeResult = false;
    int frames = 0;
    for (; frames < kResultFrames && !(probeResult && cut.alphaCount() > 0); ++frames) {
        ASSERT_EQ(mask.frame(), FF_SUCCESS);
        ASSERT_EQ(cut.frame(), FF_SUCCESS);
        ASSERT_EQ(clear.frame(), FF_SUCCESS);
        for (const ProbeLine& line : probeLines(host::HostLog::take())) {
            probeResult = probeResult || carriesAResult(line);
        }
    }
    ASSERT_LT(frames, kResultFrames) << "no result from the probe or the cutout";
    const host::Image probeMask = mask.instance->readOutput();
    const host::Image cutAlpha = cut.instance->readOutput();
    int worst = 0;
    for (size_t i = 0; i < probeMask.rgba.size(); i += 4) {
        worst = std::max(worst, std::abs(int(probeMask.rgba[i]) - int(cutAlpha.rgba[i + 3])));
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(clear.alphaCount(), 0);
    host::HostLog::clear();
}

// Instances of both libraries come and go, the cutout's with running workers, then both
// libraries unload and load again and still render.
TEST_F(ModulePin, ChurnWithPosterizeAndCutoutLoadedThenUnloadAndReload) {
    constexpr int kRounds = 20;
    const host::Image card = host::makeTestCard(kWidth, kHeight);
    for (int load = 0; load < 2; ++load) {
        LoadedLibrary posterize(gPosterizePath);
        LoadedLibrary cutout(gCutoutPath);
        ASSERT_FALSE(HasFailure());
        for (int round = 0; round < kRounds; ++round) {
            Slot print(posterize.plugin, card, 0);
            Slot cut(cutout.plugin, card, kAiPerson);
            for (int n = 0; n < 3; ++n) {
                ASSERT_EQ(cut.frame(), FF_SUCCESS);
                ASSERT_EQ(print.frame(), FF_SUCCESS);
            }
        }
        ASSERT_FALSE(HasFailure());
    }
    host::HostLog::clear();
}

} // namespace
} // namespace subjecttest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s [gtest flags] POSTERIZE_LIBRARY PROBE_LIBRARY CUTOUT_LIBRARY\n",
                     argv[0]);
        return 2;
    }
    subjecttest::gPosterizePath = argv[1];
    subjecttest::gProbePath = argv[2];
    subjecttest::gCutoutPath = argv[3];
    return RUN_ALL_TESTS();
}
