#include "host/cli/commands.h"
#include "host/cli/session.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace host::cli {

namespace {

constexpr int kCardWidth = 1280; // the test card's size when --size is not given
constexpr int kCardHeight = 720;
constexpr auto kFrameInterval = std::chrono::microseconds(16667); // a 60 Hz host

} // namespace

int runRender(const Options& options) {
    if (options.out.empty() || options.card == !options.in.empty()) {
        std::fprintf(stderr, "qorfx-host: render needs --out and one of --in or --card\n");
        printUsage();
        return 2;
    }
    Session session;
    if (!session.open(options, true)) {
        return 1;
    }
    std::string error;
    Image content;
    if (options.card) {
        content = makeTestCard(options.width > 0 ? options.width : kCardWidth,
                               options.height > 0 ? options.height : kCardHeight);
    } else if (!loadPng(options.in, content, error)) {
        std::fprintf(stderr, "qorfx-host: %s\n", error.c_str());
        return 1;
    }
    // The output has the requested size; the plug-in scales the input to it.
    const int width = options.width > 0 ? options.width : content.width;
    const int height = options.height > 0 ? options.height : content.height;

    InputTexture input;
    PluginInstance instance(session.plugin);
    int exitCode = 0;
    if (!input.create(content, error) || !instance.instantiate(width, height, error) ||
        !applyParameters(session.plugin, instance, options, error)) {
        std::fprintf(stderr, "qorfx-host: %s\n", error.c_str());
        exitCode = 1;
    } else {
        const int frames = options.frames > 0 ? options.frames : 1;
        for (int frame = 0; frame < frames && exitCode == 0; ++frame) {
            if (frame > 0) {
                std::this_thread::sleep_for(kFrameInterval);
            }
            if (instance.process(input) != FF_SUCCESS) {
                std::fprintf(stderr, "qorfx-host: frame %d failed\n", frame);
                exitCode = 1;
            }
            printPluginLog();
        }
        if (exitCode == 0 && !savePng(options.out, instance.readOutput(), error)) {
            std::fprintf(stderr, "qorfx-host: %s\n", error.c_str());
            exitCode = 1;
        }
        if (exitCode == 0) {
            std::printf("wrote %s (%dx%d, %d frame%s)\n", options.out.c_str(), width, height,
                        frames, frames == 1 ? "" : "s");
        }
    }
    instance.deinstantiate();
    input.release();
    printPluginLog();
    if (!reportStateFailures(instance)) {
        exitCode = exitCode == 0 ? 3 : exitCode;
    }
    return exitCode;
}

} // namespace host::cli
