/*
 * Prints help to the given stream. The overview is a fixed head, then the synopsis of every
 * command in the order of commands(), then a fixed tail on parameters, exit codes and outputs. A
 * command's own page is the help text of its row in the command table.
 */
#include "host/cli/help.h"

#include "host/cli/commands.h"

#include <string_view>

namespace host::cli {

namespace {

// The text above the usage list, ending in a blank line.
constexpr std::string_view kOverviewHead =
    "qorfx-host: a headless FFGL 2 host. It loads any FFGL 2 effect library and shows what it\n"
    "declares, renders pictures, clips and contact sheets through it, and times it. It needs no\n"
    "window: the GL context is EGL surfaceless (Linux) or a hidden window (Windows).\n"
    "\n";

// Below the commands' own usage lines.
constexpr std::string_view kOverviewTail =
    "  qorfx-host help [COMMAND]      (also --help, -h; COMMAND --help)\n"
    "  qorfx-host --version\n"
    "\n"
    "Parameters (--param NAME=VALUE, any number): VALUE is what a host sends, 0..1 for sliders\n"
    "(or the range the plug-in declares), an element name or index for options, any text for\n"
    "text parameters. 'qorfx-host info PLUGIN' lists them. --mix v is --param Mix=v.\n"
    "--shown NAME=VALUE takes the value as the plug-in displays it instead (Levels=3,\n"
    "Smooth=30%, Misregister=4.8px, the unit optional); it searches the plug-in's own display\n"
    "texts, so it works for any plug-in.\n"
    "\n"
    "Lines the plug-in logs are shown on stderr as 'plugin: ...'.\n"
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  the run failed: missing or unreadable file, a plug-in that does not load or is no\n"
    "     FFGL 2 effect, GL or ffmpeg failure, interrupted; also when the plug-in left GL state\n"
    "     changed (reported as 'GL state: ...', the output is still written)\n"
    "  2  the command line is wrong: unknown command, option, parameter or element, a value\n"
    "     out of range, a bad size\n"
    "A failed run leaves no output file behind: outputs are written under a temporary name\n"
    "and renamed when complete.\n";

// fwrite writes exactly the view's bytes, since a string_view need not end in a NUL as fputs would
// need.
void put(std::string_view text, std::FILE* stream) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace

void printUsage(std::FILE* stream) {
    put(kOverviewHead, stream);
    put("usage:\n", stream);
    // Nothing is put between synopses, so each one must carry its own line end.
    for (const Command& command : commands()) {
        put(command.synopsis, stream);
    }
    put(kOverviewTail, stream);
}

void printCommandHelp(const std::string& command, std::FILE* stream) {
    if (const Command* row = findCommand(command)) {
        put(row->help, stream);
        return;
    }
    // A name with no row gets the full overview rather than an error.
    printUsage(stream);
}

} // namespace host::cli
