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

int main(int argc, char** argv) {
    using namespace host::cli;
    installInterruptHandlers();
    try {
        const Options options = parseOptions(argc, argv);
        if (options.version) {
            std::printf("qorfx-host %s\n", QORFX_HOST_VERSION);
            return 0;
        }
        if (options.help) {
            printCommandHelp(options.command, stdout);
            return 0;
        }
        // The parser accepts only commands of the table.
        return findCommand(options.command)->run(options);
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
