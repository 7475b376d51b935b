/*
 * Makes one GL context for the whole test run through a gtest global environment that main
 * registers. It collects the library's log lines in a mutex-guarded list that takeLogLines drains,
 * and reads pixels and texels back with tight row packing.
 */
#include "tests/support/gl_test_support.h"

#include "ffgl/ffgl_types.h"
#include "host/gl_context.h"
#include "plugin/log.h"
#include "plugin/log_callback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

namespace gltest {

namespace {

std::mutex gLogMutex;
// Filled by receiveLogLine and swapped out by takeLogLines, both under gLogMutex.
std::vector<std::string> gLogLines;

void FFGL_CALL receiveLogLine(const char* line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogLines.emplace_back(line);
}

// One context for the whole process, made before the first test and current on the main thread.
class GLEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(context_.create(error)) << error;
        std::printf("GL: %s\n", context_.renderer().c_str());
        // Makes this thread the host thread, so lines arrive at once as they do in InitGL.
        fx::flushLog();
        SetLogCallback(receiveLogLine);
    }
    void TearDown() override {
        SetLogCallback(nullptr);
        context_.destroy();
    }

private:
    host::GLContext context_;
};

} // namespace

std::vector<std::string> takeLogLines() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::vector<std::string> lines;
    // The swap leaves the list empty, so each line is returned only once.
    lines.swap(gLogLines);
    return lines;
}

GLint getInt(GLenum name) {
    // The preset -1 is what the caller sees when GL writes nothing, for example for a name it
    // rejects.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

std::vector<float> readRGBA(int x, int y, int w, int h) {
    std::vector<float> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Alignment 1 packs rows tightly; it is then set back to 4, GL's default.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_FLOAT, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

std::vector<uint8_t> readRGBA8(int x, int y, int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

std::vector<uint8_t> readR8(const fx::Texture& texture) {
    std::vector<uint8_t> texels(static_cast<size_t>(texture.width) *
                                static_cast<size_t>(texture.height));
    glBindTexture(GL_TEXTURE_2D, texture.id);
    // A 3-texel-wide R8 row is 3 bytes; with alignment 4 each row would be padded to 4 and overrun
    // the 3 × height buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

} // namespace gltest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gltest::GLEnvironment);
    return RUN_ALL_TESTS();
}
