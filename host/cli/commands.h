// The commands of qorfx-host, one row each in the table of command_table.cpp. A row holds
// everything the command line knows about a command: its name, the function that runs it, its
// help, the options it accepts and its defaults. Adding a command means one row there and one
// file with its run function.
#pragma once

#include "host/cli/options.h"

#include <span>
#include <string>
#include <string_view>

namespace host::cli {

// What a command assumes for an option the command line leaves out (0: nothing assumed, the
// command decides from its input).
struct OptionDefaults {
    int width = 0; // --size
    int height = 0;
    int frames = 0;    // --frames
    int groups = 0;    // --groups
    int quality = 0;   // --quality
    int tileWidth = 0; // --tile (its height follows the input's aspect)
};

struct Command {
    std::string_view name;
    int (*run)(const Options&); // the process exit code; throws CliError
    std::string_view synopsis;  // its line in the overview's usage list
    std::string_view help;      // its own page
    std::string_view options;   // the options it takes besides --help, space-separated
    OptionDefaults defaults;
};

// The run functions, one file each.
int runInfo(const Options& options);
int runRender(const Options& options);
int runVideo(const Options& options);
int runSheet(const Options& options);
int runBench(const Options& options);

// Every command, in the order the help lists them.
std::span<const Command> commands();
// The row of this command; nullptr when there is none.
const Command* findCommand(std::string_view name);
// "info, render, video, sheet, bench".
std::string commandNames();

} // namespace host::cli
