// qorfx-host: a headless FFGL host on the command line. It loads a plug-in library, shows what
// the plug-in declares, renders pictures through it and measures its frame time.
#include "host/cli/commands.h"
#include "host/cli/options.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace host::cli;
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qorfx-host: %s\n", error.c_str());
        printUsage();
        return 2;
    }
    if (options.command == "info") {
        return runInfo(options);
    }
    if (options.command == "render") {
        return runRender(options);
    }
    if (options.command == "bench") {
        return runBench(options);
    }
    std::fprintf(stderr, "qorfx-host: unknown command '%s'\n", options.command.c_str());
    printUsage();
    return 2;
}
