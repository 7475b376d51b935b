#include "host/cli/help.h"

#include <array>
#include <string_view>

namespace host::cli {

namespace {

struct CommandHelp {
    std::string_view name;
    std::string_view text;
};

constexpr std::string_view kOverview =
    "qorfx-host: a headless FFGL 2 host. It loads any FFGL 2 effect library and shows what it\n"
    "declares, renders pictures, clips and contact sheets through it, and times it. It needs no\n"
    "window: the GL context is EGL surfaceless (Linux) or a hidden window (Windows).\n"
    "\n"
    "usage:\n"
    "  qorfx-host info   PLUGIN [--markdown]\n"
    "  qorfx-host render PLUGIN (--in IMAGE | --card) --out IMAGE [options]\n"
    "  qorfx-host video  PLUGIN --in CLIP --out CLIP [options]       (Linux, with ffmpeg)\n"
    "  qorfx-host sheet  PLUGIN (--in IMAGE | --card) --out IMAGE --vary NAME[=v1,v2,...]...\n"
    "  qorfx-host bench  PLUGIN [options]\n"
    "  qorfx-host help [COMMAND]      (also --help, -h; COMMAND --help)\n"
    "\n"
    "Parameters (--param NAME=VALUE, any number): VALUE is what a host sends, 0..1 for sliders\n"
    "(or the range the plug-in declares), an element name or index for options, any text for\n"
    "text parameters. 'qorfx-host info PLUGIN' lists them. --mix v is --param Mix=v.\n"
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

constexpr std::array<CommandHelp, 5> kCommands{{
    {"info",
     "usage: qorfx-host info PLUGIN [--markdown]\n"
     "\n"
     "Shows the plug-in's identity, inputs and parameters: type, default, what the plug-in\n"
     "displays for it, group, and the elements of option parameters.\n"
     "\n"
     "  --markdown   a Markdown table of the parameters instead: name, type, range or\n"
     "               elements and default, as the plug-in itself displays them\n"},
    {"render",
     "usage: qorfx-host render PLUGIN (--in IMAGE | --card) --out IMAGE [options]\n"
     "\n"
     "Renders one picture through the effect. The output type follows --out's extension:\n"
     ".png (with alpha) or .jpg/.jpeg.\n"
     "\n"
     "  --in IMAGE          input picture: PNG, JPEG, BMP, TGA, GIF, PSD, PNM, HDR\n"
     "  --card              the built-in test card instead (1280x720 unless --size)\n"
     "  --out IMAGE         output picture\n"
     "  --size WxH          output size (default: the input's); the input is scaled to it\n"
     "  --param NAME=VALUE  set a parameter (repeatable); --mix v sets \"Mix\"\n"
     "  --frames N          render N frames and keep the last (default 1)\n"
     "  --fps F             hand the frames over at F per second in real time, for effects\n"
     "                      that animate or analyse on a worker thread (default: back to back)\n"
     "  --quality Q         JPEG quality 1..100 (default 90)\n"},
    {"video",
     "usage: qorfx-host video PLUGIN --in CLIP --out CLIP [options]\n"
     "\n"
     "Renders every frame of a clip through the effect with Debian's ffmpeg (apt-get install\n"
     "ffmpeg); the audio is copied unchanged, the frame count and rate are kept. .mp4, .mov,\n"
     ".mkv and .m4v get H.264, .webm VP9; other containers ffmpeg's default codec.\n"
     "\n"
     "A plug-in keeps its own clock, so by default frames are handed over at the clip's frame\n"
     "rate in real time: time-based motion (grain) and worker-thread analysis behave as in a\n"
     "host, and a 10 s clip takes at least 10 s.\n"
     "\n"
     "  --in CLIP           input clip\n"
     "  --out CLIP          output clip\n"
     "  --size WxH          output size (default: the clip's)\n"
     "  --param NAME=VALUE  set a parameter (repeatable); --mix v sets \"Mix\"\n"
     "  --fast              hand frames over as fast as the plug-in renders; time-based motion\n"
     "                      then follows the render speed, not the clip's\n"
     "  --quality Q         1..100, higher is better and larger (default 90)\n"
     "  --quiet             no progress (a bar on a terminal, plain lines otherwise)\n"
     "\n"
     "Ctrl-C stops the run and removes the partial output.\n"},
    {"sheet",
     "usage: qorfx-host sheet PLUGIN (--in IMAGE | --card) --out IMAGE --vary NAME[=v1,...]...\n"
     "\n"
     "A contact sheet: one tile per combination of the varied parameters, each labelled with\n"
     "what the plug-in displays for the values. The first --vary runs along the columns, the\n"
     "others down the rows.\n"
     "\n"
     "  --vary NAME         vary a parameter over all its elements (options), off and on\n"
     "                      (toggles) or 0, 0.25, 0.5, 0.75, 1 (sliders)\n"
     "  --vary NAME=a,b,c   vary it over these values (as --param takes them)\n"
     "  --tile WxH          tile size (default 320 wide, the input's aspect)\n"
     "  --in IMAGE, --card  input picture, or the built-in test card\n"
     "  --out IMAGE         output picture, .png or .jpg\n"
     "  --param NAME=VALUE  fix other parameters (repeatable); --mix v sets \"Mix\"\n"
     "  --frames N          frames rendered per tile, the last one kept (default 1)\n"
     "  --quality Q         JPEG quality 1..100 (default 90)\n"
     "\n"
     "The labels use DejaVu Sans (apt-get install fonts-dejavu-core).\n"},
    {"bench",
     "usage: qorfx-host bench PLUGIN [options]\n"
     "\n"
     "Times the effect against its own pass-through (\"Mix\" 0) on the test card, in\n"
     "alternating groups, and prints the medians.\n"
     "\n"
     "  --size WxH          frame size (default 1920x1080)\n"
     "  --frames N          frames per group (default 30)\n"
     "  --groups G          groups per mode (default 5)\n"
     "  --param NAME=VALUE  set a parameter (repeatable); --mix v sets the effect's \"Mix\"\n"},
}};

} // namespace

bool isCommand(const std::string& name) {
    for (const CommandHelp& command : kCommands) {
        if (command.name == name) {
            return true;
        }
    }
    return false;
}

void printUsage(std::FILE* stream) {
    std::fwrite(kOverview.data(), 1, kOverview.size(), stream);
}

void printCommandHelp(const std::string& command, std::FILE* stream) {
    for (const CommandHelp& entry : kCommands) {
        if (entry.name == command) {
            std::fwrite(entry.text.data(), 1, entry.text.size(), stream);
            return;
        }
    }
    printUsage(stream);
}

} // namespace host::cli
