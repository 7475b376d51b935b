// The table of qorfx-host's commands: the only list of them. The help pages state the defaults
// of the row they sit in.
#include "host/cli/commands.h"

#include <array>

namespace host::cli {

namespace {

// Used as the .quality default by the render, video and sheet rows, so one change moves all three;
// their help texts state 90 in words as well.
constexpr int kDefaultQuality = 90; // JPEG and clip quality, 1..100

// Each row pairs a command name with its run function, a one-line synopsis, a full help text, the
// option names it accepts separated by spaces, and the Options values it starts from. The array
// size 5 must equal the number of rows. The row order is the order that commands() and
// commandNames() give. The default values are repeated in the help strings: frames 1 for render
// and sheet, 30 frames and 5 groups for bench, and a tile width of 320 for sheet. A change to one
// must be made to the other. The info row sets no defaults, and bench sets no quality.
constexpr std::array<Command, 5> kCommands{{
    {.name = "info",
     .run = runInfo,
     .synopsis = "  qorfx-host info   PLUGIN [--markdown]\n",
     .help =
         "usage: qorfx-host info PLUGIN [--markdown]\n"
         "\n"
         "Shows the plug-in's identity, inputs and parameters: type, default, what the plug-in\n"
         "displays for it, group, and the elements of option parameters.\n"
         "\n"
         "  --markdown   a Markdown table of the parameters instead: name, type, range or\n"
         "               elements and default, as the plug-in itself displays them\n",
     .options = "--markdown",
     .defaults = {}},
    {.name = "render",
     .run = runRender,
     .synopsis = "  qorfx-host render PLUGIN (--in IMAGE | --card) --out IMAGE [options]\n",
     .help =
         "usage: qorfx-host render PLUGIN (--in IMAGE | --card) --out IMAGE [options]\n"
         "\n"
         "Renders one picture through the effect and prints each value it set with what the\n"
         "plug-in shows for it. The output type follows --out's extension:\n"
         ".png (with alpha) or .jpg/.jpeg. Files hold straight alpha, the plug-in sees it\n"
         "premultiplied; a JPEG, which keeps no alpha, gets the picture over black.\n"
         "Photos are turned upright by their EXIF orientation first.\n"
         "\n"
         "  --in IMAGE          input picture: PNG, JPEG, BMP, TGA, GIF, PSD, PNM, HDR\n"
         "  --card              the built-in test card instead (1280x720 unless --size)\n"
         "  --out IMAGE         output picture\n"
         "  --size WxH          output size (default: the input's); the input is scaled to it\n"
         "  --param NAME=VALUE  set a parameter (repeatable); --mix v sets \"Mix\"\n"
         "  --shown NAME=VALUE  set it as the plug-in shows it: Levels=3, Smooth=30%\n"
         "  --frames N          render N frames and keep the last (default 1)\n"
         "  --fps F             hand the frames over at F per second in real time, for effects\n"
         "                      that animate or analyse on a worker thread (default: back to "
         "back)\n"
         "  --preroll SECONDS   first hand the effect the picture this long, at --fps (else 30\n"
         "                      per second) in real time, as a live host does before anyone\n"
         "                      records (default 0.5; longer, up to 3, while the output stays\n"
         "                      entirely transparent: a keyer waiting for its first result);\n"
         "                      0 leaves it out: the first frame is at the effect's time 0, so\n"
         "                      time-based motion (grain) comes out the same each run\n"
         "  --quality Q         JPEG quality 1..100 (default 90)\n"
         "  --flatten BACKDROP  composite the output over #RRGGBB or a grey checkerboard\n"
         "                      (checker) instead of keeping alpha\n",
     .options = "--in --card --out --size --param --mix --shown --frames --fps --preroll "
                "--quality --flatten",
     .defaults = {.frames = 1, .quality = kDefaultQuality}},
    {.name = "video",
     .run = runVideo,
     .synopsis =
         "  qorfx-host video  PLUGIN --in CLIP --out CLIP [options]       (Linux, with ffmpeg)\n",
     .help =
         "usage: qorfx-host video PLUGIN --in CLIP --out CLIP [options]\n"
         "\n"
         "Renders every frame of a clip through the effect with Debian's ffmpeg (apt-get install\n"
         "ffmpeg). A clip of constant frame rate keeps its frame count and rate; a clip whose\n"
         "frame timing varies (phone footage often does) is resampled to its average rate,\n"
         "keeping its length, which repeats or drops frames (one line says how many are written).\n"
         "The audio is copied unchanged when the container holds its codec, otherwise re-encoded\n"
         "to AAC (.mp4, .mov) or Opus (.webm), which is said in one line. The codec follows\n"
         "--out's extension:\n"
         "  .mov                HAP Alpha (what VJ hosts play best), or --codec\n"
         "  .webm               VP9 with alpha\n"
         "  .mp4, .mkv, .m4v    H.264 (no alpha)\n"
         "  .gif                GIF with one level of transparency: alpha of half or more is\n"
         "                      opaque, less is transparent\n"
         "  other               ffmpeg's default codec for the container (no alpha)\n"
         "  f_%05d.png          numbered PNG pictures with alpha (f_%05d.jpg: JPEG, no alpha),\n"
         "                      numbered from 1, in a folder made with its whole path when\n"
         "                      missing; they replace an older sequence of the name (no stale\n"
         "                      frame is left). --in takes numbered pictures too: every one\n"
         "                      found, from the lowest number on, in order (one line names the\n"
         "                      first gap in the numbering), at --fps (default 25)\n"
         "A size the codec does not take (HAP: sides divisible by 4; H.264, VP9: even sides) is\n"
         "padded at the right and bottom, transparent where the codec keeps alpha, black\n"
         "otherwise; one line says so.\n"
         "Clips hold straight alpha, the plug-in sees it premultiplied. An output without alpha\n"
         "gets the frames over black (one warning line when any was transparent).\n"
         "A clip with a rotation (phone footage) is turned upright; the output has none.\n"
         "\n"
         "A plug-in keeps its own clock, so by default frames are handed over at the clip's frame\n"
         "rate in real time: time-based motion (grain) and worker-thread analysis behave as in a\n"
         "host, and a 10 s clip takes at least 10 s.\n"
         "\n"
         "  --in CLIP           input clip\n"
         "  --out CLIP          output clip\n"
         "  --size WxH          output size (default: the clip's)\n"
         "  --fps F             output frame rate: a clip is resampled to it, keeping its length\n"
         "                      (a clip of varying rate otherwise goes to its average rate);\n"
         "                      the rate of numbered pictures given as --in (default 25)\n"
         "  --param NAME=VALUE  set a parameter (repeatable); --mix v sets \"Mix\"\n"
         "  --shown NAME=VALUE  set it as the plug-in shows it: Levels=3, Smooth=30%\n"
         "  --fast              hand frames over as fast as the plug-in renders; time-based "
         "motion\n"
         "                      then follows the render speed, not the clip's (the pre-roll\n"
         "                      still runs in real time: a worker thread needs the time)\n"
         "  --preroll SECONDS   before the first frame, hand the effect the clip's first frame\n"
         "                      this long at the clip's rate in real time, as a live host does\n"
         "                      (default 0.5; longer, up to 3, while the output stays entirely\n"
         "                      transparent: a keyer waiting for its first result); 0 leaves\n"
         "                      it out\n"
         "  --quality Q         1..100, higher is better and larger (default 90; H.264, VP9)\n"
         "  --quiet             no progress (a bar on a terminal, plain lines otherwise)\n"
         "  --no-audio          leave the audio out\n"
         "  --codec C           for .mov: hap_alpha (default), hap or hapq (no alpha), or\n"
         "                      prores4444\n"
         "  --flatten BACKDROP  composite the output over #RRGGBB or a grey checkerboard\n"
         "                      (checker) instead of keeping alpha\n"
         "\n"
         "Ctrl-C stops the run and removes the partial output, every frame of a sequence too.\n",
     .options = "--in --out --size --fps --param --mix --shown --quality --fast --preroll --quiet "
                "--flatten "
                "--codec --no-audio",
     .defaults = {.quality = kDefaultQuality}},
    {.name = "sheet",
     .run = runSheet,
     .synopsis = "  qorfx-host sheet  PLUGIN (--in IMAGE | --card) --out IMAGE --vary "
                 "NAME[=v1,v2,...]...\n",
     .help =
         "usage: qorfx-host sheet PLUGIN (--in IMAGE | --card) --out IMAGE --vary "
         "NAME[=v1,...]...\n"
         "\n"
         "A contact sheet: one tile per combination of the varied parameters, each labelled with\n"
         "what the plug-in displays for the values. The first --vary runs along the columns, the\n"
         "others down the rows.\n"
         "\n"
         "  --vary NAME         vary a parameter over all its elements (options), off and on\n"
         "                      (toggles), each value it displays (sliders that show a few,\n"
         "                      such as a count) or 0, 0.25, 0.5, 0.75, 1 (other sliders)\n"
         "  --vary NAME=a,b,c   vary it over these values (as --param takes them)\n"
         "  --tile WxH          tile size (default 320 wide, the input's aspect)\n"
         "  --in IMAGE, --card  input picture, or the built-in test card\n"
         "  --out IMAGE         output picture, .png or .jpg\n"
         "  --param NAME=VALUE  fix other parameters (repeatable); --mix v sets \"Mix\"\n"
         "  --shown NAME=VALUE  set it as the plug-in shows it: Levels=3, Smooth=30%\n"
         "  --frames N          frames rendered per tile, the last one kept (default 1)\n"
         "  --preroll SECONDS   first hand the effect the picture this long at 30 per second\n"
         "                      in real time, once for the sheet, with the --param values\n"
         "                      (default 0.5; longer, up to 3, while the output stays entirely\n"
         "                      transparent: a keyer waiting for its first result); 0 leaves\n"
         "                      it out\n"
         "  --quality Q         JPEG quality 1..100 (default 90)\n"
         "  --flatten BACKDROP  composite the output over #RRGGBB or a grey checkerboard\n"
         "                      (checker) instead of keeping alpha\n"
         "\n"
         "The labels use DejaVu Sans (apt-get install fonts-dejavu-core).\n",
     .options =
         "--in --card --out --param --mix --shown --frames --preroll --quality --vary --tile "
         "--flatten",
     .defaults = {.frames = 1, .quality = kDefaultQuality, .tileWidth = 320}},
    {.name = "bench",
     .run = runBench,
     .synopsis = "  qorfx-host bench  PLUGIN [options]\n",
     .help =
         "usage: qorfx-host bench PLUGIN [options]\n"
         "\n"
         "Times the effect against its own pass-through (\"Mix\" 0) on the test card, a picture\n"
         "or a clip, in alternating groups, after a pre-roll, and prints the medians: the frame\n"
         "time with the GPU finished, and the time of one ProcessOpenGL call twice, with the GPU\n"
         "drained before each call (the plug-in's own work) and live in back-to-back frames\n"
         "(what a host's frame loop pays), and the CPU time of the whole process per frame,\n"
         "which other programs on a busy machine do not inflate. On a software renderer\n"
         "(llvmpipe) read-backs are synchronous, so a plug-in that reads back pays for the\n"
         "frame's rendering inside the live call.\n"
         "\n"
         "  --in PICTURE|CLIP   the input instead of the test card: a picture, a clip or\n"
         "                      numbered pictures, read as render and video read them. A clip's\n"
         "                      frames are decoded before the timing (its first 512 MB of them)\n"
         "                      and handed over in a loop, each uploaded between two calls, so\n"
         "                      the upload is in both modes' frame time but in no call time\n"
         "  --size WxH          frame size; the input is scaled to it (default: the input's, or\n"
         "                      1920x1080 for the test card)\n"
         "  --preroll SECONDS   first hand the effect the first input frame this long in real\n"
         "                      time, at the clip's rate (else 30 per second), so an effect that\n"
         "                      analyses its input is timed with its results (default 0.5;\n"
         "                      longer, up to 3, while the output stays entirely transparent);\n"
         "                      0 leaves it out\n"
         "  --frames N          frames per group (default 30)\n"
         "  --groups G          groups per mode (default 5)\n"
         "  --param NAME=VALUE  set a parameter (repeatable); --mix v sets the effect's \"Mix\"\n"
         "  --shown NAME=VALUE  set it as the plug-in shows it: Levels=3, Smooth=30%\n",
     .options = "--in --size --preroll --param --mix --shown --frames --groups",
     .defaults = {.frames = 30, .groups = 5}},
}};

} // namespace

// Returns a view of the whole array in row order; it stays valid for the program's life because
// kCommands is a namespace-scope constant.
std::span<const Command> commands() {
    return kCommands;
}

// A linear search by exact name, so the first matching row wins. Returns nullptr for an unknown or
// empty name, which callers must check before use.
const Command* findCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// Joins the names with commas in table order, giving "info, render, video, sheet, bench". The
// empty check puts no separator before the first name.
std::string commandNames() {
    std::string names;
    for (const Command& command : kCommands) {
        names += (names.empty() ? "" : ", ") + std::string(command.name);
    }
    return names;
}

} // namespace host::cli
