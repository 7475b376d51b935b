/*
 * Runs the GL test executables: a googletest global environment makes one GL context for the whole
 * process and routes the library's log callback into a mutex-guarded list that takeLogLines
 * drains. GLCallCounter swaps a set of GLEW function pointers for counting wrappers that forward
 * to the saved originals, and puts the originals back when destroyed. All counters share one
 * global Counts record, which each new GLCallCounter resets. readRGBA reads float pixels back from
 * the bound read framebuffer.
 */
#include "tests/gl/gl_test_support.h"

#include "ffgl/ffgl_types.h"
#include "host/gl_context.h"
#include "plugin/log.h"
#include "plugin/log_callback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace gltest {

namespace {

// Serialises the callback's appends with the swap in takeLogLines.
std::mutex gLogMutex;
std::vector<std::string> gLogLines;

void FFGL_CALL receiveLogLine(const char* line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogLines.emplace_back(line);
}

// One shared tally, zeroed by each GLCallCounter construction; hidden names the one uniform whose
// location query is answered with -1.
struct Counts {
    int uniformQueries = 0;
    int createdShaders = 0;
    int deletedShaders = 0;
    int createdPrograms = 0;
    int deletedPrograms = 0;
    int deletedFramebuffers = 0;
    int deletedVertexArrays = 0;
    std::string hidden;
};

Counts gCounts;
// Hold the GLEW pointers as they were before the counting wrappers were installed; each wrapper
// forwards to its saved pointer.
PFNGLGETUNIFORMLOCATIONPROC gRealGetUniformLocation = nullptr;
PFNGLCREATESHADERPROC gRealCreateShader = nullptr;
PFNGLDELETESHADERPROC gRealDeleteShader = nullptr;
PFNGLCREATEPROGRAMPROC gRealCreateProgram = nullptr;
PFNGLDELETEPROGRAMPROC gRealDeleteProgram = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC gRealDeleteFramebuffers = nullptr;
PFNGLDELETEVERTEXARRAYSPROC gRealDeleteVertexArrays = nullptr;

GLint GLAPIENTRY countGetUniformLocation(GLuint program, const GLchar* name) {
    ++gCounts.uniformQueries;
    // A hidden name is still counted as a query but never reaches the driver.
    if (!gCounts.hidden.empty() && gCounts.hidden == name) {
        return -1;
    }
    return gRealGetUniformLocation(program, name);
}
GLuint GLAPIENTRY countCreateShader(GLenum type) {
    ++gCounts.createdShaders;
    return gRealCreateShader(type);
}
void GLAPIENTRY countDeleteShader(GLuint shader) {
    ++gCounts.deletedShaders;
    gRealDeleteShader(shader);
}
GLuint GLAPIENTRY countCreateProgram() {
    ++gCounts.createdPrograms;
    return gRealCreateProgram();
}
void GLAPIENTRY countDeleteProgram(GLuint program) {
    ++gCounts.deletedPrograms;
    gRealDeleteProgram(program);
}
void GLAPIENTRY countDeleteFramebuffers(GLsizei n, const GLuint* names) {
    ++gCounts.deletedFramebuffers;
    gRealDeleteFramebuffers(n, names);
}
void GLAPIENTRY countDeleteVertexArrays(GLsizei n, const GLuint* names) {
    ++gCounts.deletedVertexArrays;
    gRealDeleteVertexArrays(n, names);
}

// One context for the whole process, made before the first test and current on the main thread.
class GLEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        // On failure the assertion ends SetUp early and prints the context's error text.
        ASSERT_TRUE(context_.create(error)) << error;
        std::printf("GL: %s\n", context_.renderer().c_str());
        // Makes this thread the host thread, so lines arrive at once as they do in InitGL.
        fx::flushLog();
        // Installed only after the flush, so lines logged before this point are not delivered.
        SetLogCallback(receiveLogLine);
    }
    void TearDown() override {
        // The callback is removed before the context goes away.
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
    // Swapping hands over every line in arrival order and leaves the shared list empty under the
    // same lock.
    lines.swap(gLogLines);
    return lines;
}

GLCallCounter::GLCallCounter() {
    // Zeroing here means every count reads from this counter's construction onward.
    gCounts = Counts{};
    gRealGetUniformLocation = __glewGetUniformLocation;
    gRealCreateShader = __glewCreateShader;
    gRealDeleteShader = __glewDeleteShader;
    gRealCreateProgram = __glewCreateProgram;
    gRealDeleteProgram = __glewDeleteProgram;
    gRealDeleteFramebuffers = __glewDeleteFramebuffers;
    gRealDeleteVertexArrays = __glewDeleteVertexArrays;
    // The originals are saved above first, so each wrapper has somewhere to forward to.
    __glewGetUniformLocation = countGetUniformLocation;
    __glewCreateShader = countCreateShader;
    __glewDeleteShader = countDeleteShader;
    __glewCreateProgram = countCreateProgram;
    __glewDeleteProgram = countDeleteProgram;
    __glewDeleteFramebuffers = countDeleteFramebuffers;
    __glewDeleteVertexArrays = countDeleteVertexArrays;
}

GLCallCounter::~GLCallCounter() {
    __glewGetUniformLocation = gRealGetUniformLocation;
    __glewCreateShader = gRealCreateShader;
    __glewDeleteShader = gRealDeleteShader;
    __glewCreateProgram = gRealCreateProgram;
    __glewDeleteProgram = gRealDeleteProgram;
    __glewDeleteFramebuffers = gRealDeleteFramebuffers;
    __glewDeleteVertexArrays = gRealDeleteVertexArrays;
}

int GLCallCounter::uniformLocationQueries() const {
    return gCounts.uniformQueries;
}
int GLCallCounter::createdShaders() const {
    return gCounts.createdShaders;
}
int GLCallCounter::deletedShaders() const {
    return gCounts.deletedShaders;
}
int GLCallCounter::createdPrograms() const {
    return gCounts.createdPrograms;
}
int GLCallCounter::deletedPrograms() const {
    return gCounts.deletedPrograms;
}
int GLCallCounter::deletedFramebuffers() const {
    return gCounts.deletedFramebuffers;
}
int GLCallCounter::deletedVertexArrays() const {
    return gCounts.deletedVertexArrays;
}
void GLCallCounter::hideUniform(const char* name) {
    gCounts.hidden = name;
}

std::vector<float> readRGBA(int x, int y, int w, int h) {
    // Four floats per pixel; for example, a 3x2 read returns 24 values.
    std::vector<float> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Alignment 1 keeps rows tightly packed; afterwards it is set back to 4, the GL default,
    // rather than to any earlier value.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_FLOAT, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

} // namespace gltest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gltest::GLEnvironment);
    return RUN_ALL_TESTS();
}
