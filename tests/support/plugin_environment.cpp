/*
 * Keeps the process-wide plug-in fixture in file globals. runTests stores the path and context
 * choice, then registers the environment. Its SetUp makes the context and loads and initialises
 * the plug-in before any test, and its TearDown deinitialises and frees them after the last. The
 * accessors dereference these globals, so they are only valid between those two steps.
 */
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace hosttest {

namespace {

std::string gPluginPath;
MainThreadContext gMainThreadContext = MainThreadContext::Make;
host::GLContext* gContext = nullptr;
host::PluginLibrary* gPlugin = nullptr;

class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        if (gMainThreadContext == MainThreadContext::Make) {
            gContext = new host::GLContext();
            ASSERT_TRUE(gContext->create(error)) << error;
        }
        gPlugin = new host::PluginLibrary();
        ASSERT_TRUE(gPlugin->load(gPluginPath, error)) << error;
        ASSERT_EQ(gPlugin->initialise(), FF_SUCCESS);
    }

    // The null and isLoaded checks let teardown cope with a SetUp that stopped at one of its
    // assertions.
    void TearDown() override {
        if (gPlugin != nullptr) {
            if (gPlugin->isLoaded()) {
                EXPECT_EQ(gPlugin->deinitialise(), FF_SUCCESS);
            }
            delete gPlugin;
            gPlugin = nullptr;
        }
        // With MainThreadContext::None gContext stays null, and deleting a null pointer does
        // nothing.
        delete gContext;
        gContext = nullptr;
    }
};

} // namespace

const std::string& pluginPath() {
    return gPluginPath;
}

host::GLContext& context() {
    return *gContext;
}

host::PluginLibrary& plugin() {
    return *gPlugin;
}

std::string pluginName() {
    const PluginInfoStruct* info = plugin().info();
    if (info == nullptr) {
        return {};
    }
    // A name of 16 characters fills the field with no terminator.
    const std::string field(info->PluginName, sizeof(info->PluginName));
    // When the field holds no terminator, find returns npos and substr(0, npos) keeps all 16
    // characters.
    return field.substr(0, field.find('\0'));
}

void expectNoFailureLogged() {
    for (const host::LogLine& line : host::HostLog::take()) {
        EXPECT_EQ(line.thread, std::this_thread::get_id())
            << "logged off the host thread: " << line.text;
        // Each word matches anywhere in the line, so it also counts when it sits inside a longer
        // word.
        for (const char* word : {"failed", "incomplete", "cannot", "skipped"}) {
            EXPECT_EQ(line.text.find(word), std::string::npos) << "failure logged: " << line.text;
        }
    }
}

FFUInt32 parameterIndex(const char* name) {
    const FFUInt32 index = plugin().findParameter(name);
    EXPECT_NE(index, FF_FAIL) << "no parameter " << name;
    return index;
}

int runTests(int argc, char** argv, MainThreadContext mainThreadContext) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, so argv[1] is the first
    // remaining argument.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [gtest flags] PLUGIN\n", argv[0]);
        return 2;
    }
    gPluginPath = argv[1];
    gMainThreadContext = mainThreadContext;
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment());
    return RUN_ALL_TESTS();
}

} // namespace hosttest
