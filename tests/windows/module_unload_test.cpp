// A Windows host that rescans its plug-ins: load the DLL, run two instances side by side in the
// WGL context, de-instantiate, de-initialise and FreeLibrary, twice in one process. After each
// unload the module must be gone from the process: nothing (a pin, a thread, a leftover
// reference) keeps it mapped, and the next load starts it afresh and renders again.
#include "host/ffgl_host.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string gPluginPath;

bool moduleMapped() {
    return GetModuleHandleW(L"QORFX_Posterize.dll") != nullptr;
}

class ModuleUnload : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(context_.create(error)) << error;
    }
    static void TearDownTestSuite() { context_.destroy(); }

    static host::GLContext context_;
};

host::GLContext ModuleUnload::context_;

// One full host session over the DLL; the picture of the second instance must differ from its
// input (the effect ran) and nothing may be left in the host's GL state or log.
void runSession(int round) {
    SCOPED_TRACE("round " + std::to_string(round));
    constexpr int kWidth = 64;
    constexpr int kHeight = 36;
    host::PluginLibrary plugin;
    std::string error;
    ASSERT_TRUE(plugin.load(gPluginPath, error)) << error;
    ASSERT_TRUE(moduleMapped());
    ASSERT_EQ(plugin.initialise(), FF_SUCCESS);
    ASSERT_EQ(plugin.parameterCount(), 8u);

    host::InputTexture input;
    const host::Image card = host::makeTestCard(kWidth, kHeight);
    ASSERT_TRUE(input.create(card, error)) << error;
    {
        host::PluginInstance first(plugin);
        host::PluginInstance second(plugin);
        ASSERT_TRUE(first.instantiate(kWidth, kHeight, error)) << error;
        ASSERT_TRUE(second.instantiate(kWidth, kHeight, error)) << error;
        const FFUInt32 mix = plugin.findParameter("Mix");
        ASSERT_NE(mix, FF_FAIL);
        ASSERT_EQ(first.setParameter(mix, 0.0f), FF_SUCCESS);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(first.process(input), FF_SUCCESS);
            ASSERT_EQ(second.process(input), FF_SUCCESS);
        }
        // "Mix" 0 passes the input through; the default "Mix" prints the effect.
        EXPECT_EQ(first.readOutput().rgba, card.rgba);
        EXPECT_NE(second.readOutput().rgba, card.rgba);
        EXPECT_EQ(first.deinstantiate(), FF_SUCCESS);
        EXPECT_EQ(second.deinstantiate(), FF_SUCCESS);
        EXPECT_TRUE(first.stateFailures().empty()) << first.stateFailures().front();
        EXPECT_TRUE(second.stateFailures().empty()) << second.stateFailures().front();
    }
    input.release();
    EXPECT_EQ(plugin.deinitialise(), FF_SUCCESS);
    plugin.unload();
    EXPECT_FALSE(moduleMapped()) << "the DLL stays loaded after FreeLibrary";
    EXPECT_EQ(host::HostLog::count(), 0u) << host::HostLog::lines().front().text;
}

TEST_F(ModuleUnload, DllUnloadsAndLoadsAgainInOneProcess) {
    ASSERT_FALSE(moduleMapped());
    for (int round = 1; round <= 2; ++round) {
        runSession(round);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: windows_module_unload_test <path to QORFX_Posterize.dll>\n");
        return 2;
    }
    gPluginPath = argv[1];
    return RUN_ALL_TESTS();
}
