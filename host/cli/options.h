// Command-line options of qorfx-host.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::cli {

struct Options {
    std::string command; // info, render, bench
    std::string plugin;  // path of the plug-in library
    std::string in;      // --in PNG
    bool card = false;   // --card: the built-in test card as input
    std::string out;     // --out PNG
    int width = 0;       // --size WxH (0: from the input, or the command's default)
    int height = 0;
    int frames = 0;           // --frames N (0: the command's default)
    int groups = 0;           // --groups G (bench)
    std::optional<float> mix; // --mix v
    std::vector<std::pair<std::string, std::string>> params; // --param Name=value
};

// Fills options from argv; false with a message on a malformed command line.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
void printUsage();

} // namespace host::cli
