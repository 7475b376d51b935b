// The host's own checks, proven against a plug-in that misbehaves on purpose: they must report
// every piece of GL state it leaves behind, and the log must record the delivering thread.
#include "tests/support/plugin_environment.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using hosttest::plugin;

// Substring match on any failure line, so an expectation can name just a distinctive part of a
// longer message.
bool mentions(const std::vector<std::string>& failures, const std::string& text) {
    return std::any_of(failures.begin(), failures.end(), [&](const std::string& failure) {
        return failure.find(text) != std::string::npos;
    });
}

TEST(HostSelfTest, StateCheckReportsWhatAPluginLeavesBehind) {
    host::InputTexture input;
    host::PluginInstance instance(plugin());
    std::string error;
    ASSERT_TRUE(input.create(host::makeTestCard(16, 8), error)) << error;
    ASSERT_TRUE(instance.instantiate(16, 8, error)) << error;

    // Clean frames: nothing to report, and the plug-in's drawing reached our framebuffer.
    ASSERT_EQ(instance.process(input), FF_SUCCESS);
    EXPECT_TRUE(instance.stateFailures().empty())
        << ::testing::PrintToString(instance.stateFailures());
    const host::Image clean = instance.readOutput();
    // 0.25*255 = 63.75 rounds to 64 and 0.75*255 = 191.25 to 191, the red and blue of the clear in
    // process. Reading them back shows the drawing reached the host's framebuffer.
    EXPECT_EQ(clean.pixel(5, 5)[0], 64);
    EXPECT_EQ(clean.pixel(5, 5)[2], 191);

    // Parameter 0 switches the partial leak on, so the next frame must yield one report per item
    // it leaves changed.
    ASSERT_EQ(instance.setParameter(0, 1.0f), FF_SUCCESS);
    ASSERT_EQ(instance.process(input), FF_SUCCESS);
    const std::vector<std::string>& failures = instance.stateFailures();
    // "colour mask is 1011" comes from glColorMask(TRUE, FALSE, TRUE, TRUE). Binding framebuffer 0
    // moves both the draw and the read binding, and pack alignment 1 is reported against the
    // default 4.
    for (const char* expected :
         {"after ProcessOpenGL: blending is on", "blend source (RGB)", "active texture unit is 3",
          "bound to 2D on unit 3", "colour mask is 1011", "depth function", "face culling is on",
          "pack alignment is 0x1, expected 0x4", "draw framebuffer is 0x0",
          "read framebuffer is 0x0", "viewport is (0, 0, 1, 1)"}) {
        EXPECT_TRUE(mentions(failures, expected))
            << expected << " missing in " << ::testing::PrintToString(failures);
    }
    // The partial leak never touches the current program, so any report about it would be a false
    // alarm.
    EXPECT_FALSE(mentions(failures, "program")) << ::testing::PrintToString(failures);

    // The host put its defaults back: the next clean frame is judged on its own.
    instance.clearStateFailures();
    ASSERT_EQ(instance.setParameter(0, 0.0f), FF_SUCCESS);
    ASSERT_EQ(instance.process(input), FF_SUCCESS);
    EXPECT_TRUE(instance.stateFailures().empty())
        << ::testing::PrintToString(instance.stateFailures());

    EXPECT_EQ(instance.deinstantiate(), FF_SUCCESS);
    input.release();
}

TEST(HostSelfTest, StateCheckCoversEveryDefaultHostsExpectAndTheResetPutsEachBack) {
    host::InputTexture input;
    host::PluginInstance instance(plugin());
    std::string error;
    ASSERT_TRUE(input.create(host::makeTestCard(16, 8), error)) << error;
    ASSERT_TRUE(instance.instantiate(16, 8, error)) << error;

    // Parameter 1 turns on the full leak, which changes every item on the host's default-state
    // list.
    ASSERT_EQ(instance.setParameter(1, 1.0f), FF_SUCCESS);
    ASSERT_EQ(instance.process(input), FF_SUCCESS);
    const std::vector<std::string>& failures = instance.stateFailures();
    // 0x500 is GL_INVALID_ENUM, raised by the unknown capability passed to glEnable. Each of the
    // eleven texture targets must be reported separately on unit 5.
    for (const char* expected : {"GL error 0x500 left pending",
                                 "program is",
                                 "vertex array is",
                                 "active texture unit is 5",
                                 "bound to 1D on unit 5",
                                 "bound to 2D on unit 5",
                                 "bound to 3D on unit 5",
                                 "bound to 1D_ARRAY on unit 5",
                                 "bound to 2D_ARRAY on unit 5",
                                 "bound to RECTANGLE on unit 5",
                                 "bound to CUBE_MAP on unit 5",
                                 "bound to CUBE_MAP_ARRAY on unit 5",
                                 "bound to BUFFER on unit 5",
                                 "bound to 2D_MULTISAMPLE on unit 5",
                                 "bound to 2D_MULTISAMPLE_ARRAY on unit 5",
                                 "ProcessOpenGL: array buffer",
                                 "element array buffer",
                                 "uniform buffer",
                                 "draw indirect buffer",
                                 "pixel pack buffer",
                                 "pixel unpack buffer",
                                 "transform feedback buffer",
                                 "polygon mode",
                                 "face culling is on",
                                 "front face",
                                 "blending is on",
                                 "blend equation (RGB)",
                                 "blend equation (alpha)",
                                 "blend source (RGB)",
                                 "blend source (alpha)",
                                 "blend destination (RGB)",
                                 "blend destination (alpha)",
                                 "depth test is on",
                                 "depth mask",
                                 "depth function",
                                 "colour mask is 0111",
                                 "pack alignment is 0x2",
                                 "unpack alignment is 0x8",
                                 "draw framebuffer",
                                 "read framebuffer",
                                 "viewport is"}) {
        EXPECT_TRUE(mentions(failures, expected))
            << expected << " missing in " << ::testing::PrintToString(failures);
    }

    // Everything was put back: the next clean frame is judged on its own.
    instance.clearStateFailures();
    // This test's reset must undo each of the items above, not only the subset that the partial
    // leak touches.
    ASSERT_EQ(instance.setParameter(1, 0.0f), FF_SUCCESS);
    ASSERT_EQ(instance.process(input), FF_SUCCESS);
    EXPECT_TRUE(instance.stateFailures().empty())
        << ::testing::PrintToString(instance.stateFailures());

    EXPECT_EQ(instance.deinstantiate(), FF_SUCCESS);
    input.release();
}

TEST(HostSelfTest, LogRecordsTheDeliveringThread) {
    host::HostLog::clear();
    // Initialising again makes the plug-in log from a joined worker thread. Exactly one line must
    // arrive, and its thread id must differ from this one.
    ASSERT_EQ(plugin().initialise(), FF_SUCCESS);
    const std::vector<host::LogLine> lines = host::HostLog::take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "hello from a worker thread");
    EXPECT_NE(lines[0].thread, std::this_thread::get_id());
}

TEST(HostSelfTest, ImagesFlipBetweenGLAndFileOrder) {
    host::Image image(2, 3);
    // Channel 0 of column 0 holds its row number. In a 3-row image, row 0 must end up holding 2
    // and row 2 holding 0, and a second flip must restore the original bytes.
    for (int y = 0; y < 3; ++y) {
        image.pixel(0, y)[0] = uint8_t(y);
    }
    const host::Image flipped = host::flippedRows(image);
    EXPECT_EQ(flipped.pixel(0, 0)[0], 2);
    EXPECT_EQ(flipped.pixel(0, 2)[0], 0);
    EXPECT_EQ(host::flippedRows(flipped).rgba, image.rgba);
}

TEST(HostSelfTest, TestCardAvoidsPureBlackAndWhite) {
    const host::Image card = host::makeTestCard(320, 180);
    // Every colour channel must lie strictly between 8 and 247, and alpha must be 255 on every
    // pixel.
    for (size_t i = 0; i < card.rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            ASSERT_GT(card.rgba[i + c], 8) << "pixel " << i / 4;
            ASSERT_LT(card.rgba[i + c], 247) << "pixel " << i / 4;
        }
        ASSERT_EQ(card.rgba[i + 3], 255);
    }
}

} // namespace

namespace {

// The host's contexts share one EGL display: one render thread closing its context must not end
// the display under the main thread's.
TEST(HostSelfTest, ClosingOneContextLeavesTheOthersDrawing) {
    // A second context is created and destroyed on another thread. The join ensures the destroy
    // has finished before the main thread checks its own context.
    std::thread renderThread([] {
        host::GLContext other;
        std::string error;
        ASSERT_TRUE(other.create(error)) << error;
        other.destroy();
    });
    renderThread.join();

    // The main thread's context must still be current after the other thread's destroy.
    ASSERT_TRUE(hosttest::context().isCurrent());
    // A terminated display answers EGL_NOT_INITIALIZED for every context of it.
    EGLint configId = 0;
    // EGL_TRUE shows the display is still initialised. On failure the message prints eglGetError
    // in hex.
    EXPECT_EQ(
        eglQueryContext(eglGetCurrentDisplay(), eglGetCurrentContext(), EGL_CONFIG_ID, &configId),
        EGL_TRUE)
        << "EGL error 0x" << std::hex << eglGetError();
    // A real draw and read-back, clearing 4x4 to red and expecting bytes 255 and 0, shows the
    // context still renders and does not merely answer queries.
    host::HostFramebuffer target;
    std::string error;
    ASSERT_TRUE(target.create(4, 4, error)) << error;
    target.clear(1.0f, 0.0f, 0.0f, 1.0f);
    const host::Image image = target.read();
    target.release();
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.pixel(0, 0)[0], 255);
    EXPECT_EQ(image.pixel(0, 0)[1], 0);
}

} // namespace
