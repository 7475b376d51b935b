// Command-line options of qorfx-host.
#pragma once

#include "host/cli/backdrop.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::cli {

struct ParameterAssignment {
    std::string name;
    std::string value;
    bool shown = false; // --shown: the value as the plug-in displays it
};

struct Options {
    std::string command;  // a command of the table; empty with help and no command
    bool help = false;    // --help, -h, help: print usage (of the command, when one is named)
    bool version = false; // --version: print the program's name and version
    std::string plugin;   // path of the plug-in library
    std::string in;       // --in picture or clip
    bool card = false;    // --card: the built-in test card as input
    std::string out;      // --out picture or clip
    // Options left out hold the command's defaults (its row in the command table), 0 where the
    // command decides from its input.
    int width = 0; // --size WxH
    int height = 0;
    int frames = 0;                // --frames N
    int groups = 0;                // --groups G (bench)
    std::optional<double> fps;     // --fps F (render: pace frames in real time)
    std::optional<double> preroll; // --preroll SECONDS (render, sheet, video; 0: none)
    int quality = 0;               // --quality Q, 1..100
    bool markdown = false;         // --markdown (info)
    bool fast = false;             // --fast (video: frames as fast as the plug-in renders)
    bool quiet = false;            // --quiet (video: no progress)
    bool noAudio = false;          // --no-audio (video)
    int tileWidth = 0;             // --tile WxH (sheet)
    int tileHeight = 0;
    std::vector<std::string> vary;   // --vary NAME[=v1,v2,...] (sheet)
    std::optional<Backdrop> flatten; // --flatten #RRGGBB|checker: composite every frame over it
    std::string codec;               // --codec hap_alpha|hap|hapq|prores4444 (video, .mov)
    // --param and --shown NAME=VALUE, in order; --mix v is kept as --param Mix=v.
    std::vector<ParameterAssignment> params;
};

// Fills options from argv and the command's defaults. Throws a usage error (exit code 2) for a
// malformed command line.
Options parseOptions(int argc, char** argv);

} // namespace host::cli
