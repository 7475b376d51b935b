// A host that instantiates without its GL context current: the plug-in's GL initialisation fails,
// and it must say so at once, clean up, and keep working for the next, correct instantiation.
// EGL only (the Linux host); under Wine the WGL host has no equivalent switch.
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <EGL/egl.h>

#include <thread>

namespace {

using hosttest::plugin;

TEST(FailedInstantiation, InitGLFailureIsLoggedAtOnceAndLeavesThePluginUsable) {
    // The plug-in loads GL entry points once per process at its first instantiation: let that
    // happen with the context current.
    {
        host::PluginInstance first(plugin());
        std::string error;
        ASSERT_TRUE(first.instantiate(16, 16, error)) << error;
        ASSERT_EQ(first.deinstantiate(), FF_SUCCESS);
    }
    host::HostLog::clear();

    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLContext context = eglGetCurrentContext();
    ASSERT_NE(context, EGL_NO_CONTEXT);
    ASSERT_EQ(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    const FFGLViewportStruct viewport{0, 0, 64, 64};
    const FFMixed answer = plugin().call(FF_INSTANTIATE_GL, host::mixedPointer(&viewport));
    const std::vector<host::LogLine> lines = host::HostLog::take();
    ASSERT_EQ(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context), EGL_TRUE);

    if (!host::isFailedPointer(answer)) {
        plugin().call(FF_DEINSTANTIATE_GL, host::mixedUInt(0), answer.PointerValue);
        FAIL() << "instantiation without a GL context succeeded";
    }
    // The line arrives during the call, on the calling (host) thread, not at some later frame.
    bool initFailed = false;
    for (const host::LogLine& line : lines) {
        EXPECT_EQ(line.thread, std::this_thread::get_id()) << line.text;
        initFailed = initFailed || line.text == hosttest::pluginName() + ": GL init failed";
    }
    EXPECT_TRUE(initFailed) << ::testing::PrintToString(lines.size()) << " lines";

    // Without a callback the same failure is silent, and nothing is kept for later.
    plugin().setLogCallback(nullptr);
    ASSERT_EQ(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    const FFMixed silent = plugin().call(FF_INSTANTIATE_GL, host::mixedPointer(&viewport));
    ASSERT_EQ(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context), EGL_TRUE);
    plugin().setLogCallback(host::HostLog::callback());
    EXPECT_TRUE(host::isFailedPointer(silent));
    EXPECT_EQ(host::HostLog::count(), 0u);

    // A proper instantiation afterwards works and draws.
    host::PluginInstance next(plugin());
    host::InputTexture input;
    std::string error;
    ASSERT_TRUE(input.create(host::makeTestCard(16, 16), error)) << error;
    ASSERT_TRUE(next.instantiate(16, 16, error)) << error;
    EXPECT_EQ(next.process(input), FF_SUCCESS);
    EXPECT_EQ(next.deinstantiate(), FF_SUCCESS);
    hosttest::expectNoFailureLogged();
    input.release();
    EXPECT_TRUE(next.stateFailures().empty()) << ::testing::PrintToString(next.stateFailures());
}

} // namespace
#endif
