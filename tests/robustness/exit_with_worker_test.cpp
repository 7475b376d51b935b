// A host that quits with an instance still alive: the instance's analysis worker keeps running
// while the process exits and its static objects are destroyed. Here the worker is inside an
// analysis when the program returns from main, and that analysis throws only once every other
// static object of the program is gone, so its log line meets whatever the exit left of the log
// channel. The test runs that program twenty times; each must exit cleanly and hand the line over.
// Usage: qorfx_exit_with_worker_test [--exit-child]
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/subject/subject.h"
#include "host/gl_context.h"
#include "plugin/fx_plugin.h"
#include "plugin/log.h"
#include "plugin/log_callback.h"
#include "tools/subject_probe/subject_probe_info.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ---- The program that exits mid-analysis.

std::atomic<bool> gInside{false};   // the worker is inside its analysis
std::atomic<bool> gLetGo{false};    // the analysis may end now (by throwing)
std::atomic<bool> gThrowing{false}; // it is about to throw

void holdThenThrow() {
    gInside = true;
    while (!gLetGo.load()) {
        std::this_thread::sleep_for(1ms);
    }
    gThrowing = true;
    throw std::runtime_error("analysis fails while the process exits");
}

std::atomic<bool> gSkipLine{false}; // the worker's line reached the host

void FFGL_CALL printLine(const char* line) {
    std::printf("log: %s\n", line);
    std::fflush(stdout);
    if (std::strcmp(line, "analysis frame skipped (exception)") == 0) {
        gSkipLine = true;
    }
}

// Constructed before every other static object of the program (priority 101), so destroyed after
// all of them: only then does the held analysis throw. Afterwards it hands the queued lines to the
// host, as the host's next frame would.
struct ExitOrder {
    bool armed = false;
    ~ExitOrder() {
        if (!armed) {
            return;
        }
        gLetGo = true;
        while (!gThrowing.load()) {
            std::this_thread::sleep_for(1ms);
        }
        // The worker catches the exception and logs; the host takes the lines as its next frame
        // would, until the worker's has come.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!gSkipLine && std::chrono::steady_clock::now() < deadline) {
            fx::flushLog();
            std::this_thread::sleep_for(1ms);
        }
    }
};
__attribute__((init_priority(101))) ExitOrder gExitOrder;

// What the quitting host leaves behind: reachable, so the leak check does not list it.
host::GLContext* gContext = nullptr;
FxPlugin* gInstance = nullptr;
fx::Texture* gInput = nullptr;
fx::RenderTarget* gOutput = nullptr;

int exitMidAnalysis() {
    std::string error;
    gContext = new host::GLContext;
    if (!gContext->create(error)) {
        std::printf("no GL context: %s\n", error.c_str());
        return 2;
    }
    fx::flushLog();
    SetLogCallback(printLine);
    fx::gAnalysisHook = holdThenThrow;

    constexpr int kWidth = 64;
    constexpr int kHeight = 36;
    const std::vector<uint8_t> pixels(kWidth * kHeight * 4, 128);
    gInput = new fx::Texture;
    gOutput = new fx::RenderTarget;
    if (!gInput->create(kWidth, kHeight, GL_RGBA8, true, false, pixels.data()) ||
        !gOutput->create(kWidth, kHeight, GL_RGBA8, false, false)) {
        return 2;
    }
    gInstance = new FxPlugin(subjectprobe::kSubjectProbeInfo);
    const FFGLViewportStruct viewport = {0, 0, kWidth, kHeight};
    if (gInstance->InitGL(&viewport) != FF_SUCCESS) {
        return 2;
    }
    gInstance->SetFloatParameter(static_cast<FFUInt32>(gInstance->personIndex()),
                                 fx::kSubjectAiPerson);
    FFGLTextureStruct texture = {kWidth, kHeight, kWidth, kHeight, gInput->id};
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct data = {1, inputs, gOutput->fbo};
    for (int frame = 0; frame < 500 && !gInside; ++frame) {
        gInstance->ProcessOpenGL(&data);
        glFinish();
        std::this_thread::sleep_for(10ms);
    }
    if (!gInside) {
        std::printf("the worker never started an analysis\n");
        return 2;
    }
    // Lines of another thread, waiting for the host's next frame, which never comes.
    std::thread([] {
        for (int i = 0; i < 4; ++i) {
            fx::log("queued %d", i);
        }
    }).join();
    gExitOrder.armed = true;
    std::printf("exiting mid-analysis\n");
    std::fflush(stdout);
    return 0;
}

// ---- The test.

std::string gSelf;

// Runs the program once; its output, with the exit status appended.
std::string runOnce(int& status) {
    const std::string command = "'" + gSelf + "' --exit-child 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    status = pclose(pipe);
    return output;
}

TEST(ExitWithWorker, ProcessExitsMidAnalysisTwentyTimesAndTheLateLineReachesTheHost) {
    for (int run = 0; run < 20; ++run) {
        int status = 0;
        const std::string output = runOnce(status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << ", status " << status << ":\n"
            << output;
        EXPECT_NE(output.find("exiting mid-analysis\n"), std::string::npos) << output;
        // Everything queued before and during the exit, in order.
        EXPECT_NE(output.find("log: queued 0\nlog: queued 1\nlog: queued 2\nlog: queued 3\n"
                              "log: analysis frame skipped (exception)\n"),
                  std::string::npos)
            << "run " << run << ":\n"
            << output;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--exit-child") == 0) {
        return exitMidAnalysis();
    }
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        std::fprintf(stderr, "cannot find this program's path\n");
        return 1;
    }
    gSelf.assign(path, static_cast<size_t>(length));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
