// qorfx-host: a headless FFGL 2 host on the command line. It loads a plug-in library, shows what
// the plug-in declares, renders pictures, clips and contact sheets through it and times it.
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/help.h"
#include "host/cli/interrupt.h"
#include "host/cli/options.h"
#include "host/cli/session.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

int run(const host::cli::Options& options) {
    using namespace host::cli;
    if (options.command == "info") {
        return runInfo(options);
    }
    if (options.command == "render") {
        return runRender(options);
    }
    if (options.command == "video") {
        return runVideo(options);
    }
    if (options.command == "sheet") {
        return runSheet(options);
    }
    return runBench(options);
}

} // namespace

int main(int argc, char** argv) {
    using namespace host::cli;
    installInterruptHandlers();
    try {
        const Options options = parseOptions(argc, argv);
        if (options.help) {
            printCommandHelp(options.command, stdout);
            return 0;
        }
        return run(options);
    } catch (const CliError& error) {
        printPluginLog();
        std::fprintf(stderr, "qorfx-host: %s\n", error.what());
        return error.exitCode();
    } catch (const std::exception& error) {
        printPluginLog();
        std::fprintf(stderr, "qorfx-host: %s\n", error.what());
        return kExitFailure;
    }
}
