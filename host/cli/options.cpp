/*
 * Turns argv into Options. The first argument is --version, a help form or a command name. After a
 * command, each argument starting with "--" must be in kRules and among the command's own options;
 * any other argument is the single plug-in path. store runs each value through the parser of its
 * option, and each parser throws a usage error when the value is malformed or out of range.
 * applyDefaults then fills the fields that are still 0 from the command's defaults. When a scalar
 * option is repeated, the last value wins; --param, --shown, --mix and --vary add to lists
 * instead.
 */
#include "host/cli/options.h"

#include "host/cli/cli_error.h"
#include "host/cli/commands.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace host::cli {

namespace {

// Every option and whether a value follows it; which commands take it is in their rows.
struct OptionRule {
    std::string_view name;
    bool takesValue;
};

// The order here is also the order in which optionsOf lists a command's options in its error
// messages.
constexpr OptionRule kRules[] = {
    {"--in", true},      {"--card", false},   {"--out", true},       {"--size", true},
    {"--param", true},   {"--mix", true},     {"--shown", true},     {"--frames", true},
    {"--fps", true},     {"--quality", true}, {"--groups", true},    {"--markdown", false},
    {"--fast", false},   {"--quiet", false},  {"--vary", true},      {"--tile", true},
    {"--flatten", true}, {"--codec", true},   {"--no-audio", false}, {"--preroll", true},
    {"--help", false},
};

// Only exact names match, so a form such as "--in=x" is an unknown option.
const OptionRule* findRule(std::string_view name) {
    for (const OptionRule& rule : kRules) {
        if (rule.name == name) {
            return &rule;
        }
    }
    return nullptr;
}

// Every command takes --help.
bool takes(const Command& command, std::string_view option) {
    if (option == "--help") {
        return true;
    }
    // command.options is a list of names separated by spaces, compared word by word. For example,
    // "--in --out" checked against "--out" first fails on "--in", then drops 5 characters and
    // matches, and a word is never matched by its prefix alone.
    std::string_view words = command.options;
    while (!words.empty()) {
        // find gives npos for the last word; min makes end the rest of the list.
        const size_t end = std::min(words.find(' '), words.size());
        if (words.substr(0, end) == option) {
            return true;
        }
        // min keeps end + 1 within the list after the last word.
        words.remove_prefix(std::min(end + 1, words.size()));
    }
    return false;
}

std::string optionsOf(const Command& command) {
    std::string names;
    for (const OptionRule& rule : kRules) {
        if (takes(command, rule.name)) {
            names += (names.empty() ? "" : ", ") + std::string(rule.name);
        }
    }
    return names;
}

void applyDefaults(const OptionDefaults& defaults, Options& options) {
    // A width of 0 means that --size was not given; parseSize sets both sides together, so the
    // default height is taken only with the default width.
    if (options.width == 0) {
        options.width = defaults.width;
        options.height = defaults.height;
    }
    // All these parsers reject values below 1, so 0 can only mean that the option was not given.
    options.frames = options.frames > 0 ? options.frames : defaults.frames;
    options.groups = options.groups > 0 ? options.groups : defaults.groups;
    options.quality = options.quality > 0 ? options.quality : defaults.quality;
    options.tileWidth = options.tileWidth > 0 ? options.tileWidth : defaults.tileWidth;
}

// WxH with both sides at least 1; the GL limit is checked once a context exists.
void parseSize(const std::string& option, const char* text, int& width, int& height) {
    char* end = nullptr;
    // strtol sets errno only on overflow, so errno is cleared first to make that the only error it
    // can hold.
    errno = 0;
    const long w = std::strtol(text, &end, 10);
    // The width must have digits followed by 'x' or 'X'. For example, in "1280x720" strtol stops
    // at 'x' with w = 1280; "-5x3" parses here and is then rejected by the check below.
    bool ok = end != text && (*end == 'x' || *end == 'X');
    long h = 0;
    if (ok) {
        const char* rest = end + 1;
        h = std::strtol(rest, &end, 10);
        // The height must use the rest of the text, so "1280x720p" fails.
        ok = end != rest && *end == '\0' && errno == 0;
    }
    if (!ok) {
        throw usageError("bad " + option + " '" + text + "': expected WIDTHxHEIGHT, e.g. 1280x720");
    }
    if (w < 1 || h < 1) {
        throw usageError("bad " + option + " '" + text + "': width and height must be at least 1");
    }
    // The clamp to 1 << 20 = 1048576 keeps the int cast in range.
    constexpr long kLargest = 1 << 20; // far above any GL limit; the real one is checked later
    width = int(std::min(w, kLargest));
    height = int(std::min(h, kLargest));
}

int parseInteger(const std::string& option, const char* text, long lowest, long highest) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // For example, with --quality, "0" is below the lowest value, "12abc" leaves text behind, and
    // an overflowing number sets errno.
    if (end == text || *end != '\0' || errno != 0 || value < lowest || value > highest) {
        throw usageError("bad " + option + " '" + text + "': expected a whole number from " +
                         std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return int(value);
}

double parseRate(const std::string& option, const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod also accepts "inf" and "nan", which isfinite rejects; the range is above 0 and up to
    // 1000.
    if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0 || value > 1000.0) {
        throw usageError("bad " + option + " '" + text +
                         "': expected frames per second above 0, at most 1000");
    }
    return value;
}

double parseSeconds(const std::string& option, const char* text) {
    constexpr double kLongest = 60.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // 0 is allowed and means no preroll.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > kLongest) {
        throw usageError("bad " + option + " '" + text + "': expected seconds from 0 to " +
                         std::to_string(int(kLongest)));
    }
    return value;
}

// value is null for the options that take none, and only those options ignore it.
void store(Options& options, const std::string& name, const char* value) {
    if (name == "--card") {
        options.card = true;
    } else if (name == "--markdown") {
        options.markdown = true;
    } else if (name == "--fast") {
        options.fast = true;
    } else if (name == "--quiet") {
        options.quiet = true;
    } else if (name == "--no-audio") {
        options.noAudio = true;
    } else if (name == "--help") {
        options.help = true;
    } else if (name == "--in") {
        options.in = value;
    } else if (name == "--out") {
        options.out = value;
    } else if (name == "--size") {
        parseSize(name, value, options.width, options.height);
    } else if (name == "--tile") {
        parseSize(name, value, options.tileWidth, options.tileHeight);
    } else if (name == "--frames") {
        options.frames = parseInteger(name, value, 1, 1000000);
    } else if (name == "--groups") {
        options.groups = parseInteger(name, value, 1, 10000);
    } else if (name == "--quality") {
        options.quality = parseInteger(name, value, 1, 100);
    } else if (name == "--fps") {
        options.fps = parseRate(name, value);
    } else if (name == "--preroll") {
        options.preroll = parseSeconds(name, value);
    } else if (name == "--mix") {
        // --mix is stored as a parameter named Mix, in order among the --param entries.
        options.params.push_back({"Mix", value, false});
    } else if (name == "--flatten") {
        options.flatten = parseBackdrop(value);
    } else if (name == "--codec") {
        const std::string codec = value;
        if (codec != "hap_alpha" && codec != "hap" && codec != "hapq" && codec != "prores4444") {
            throw usageError("bad --codec '" + codec +
                             "': expected hap_alpha, hap, hapq or prores4444 (for .mov)");
        }
        options.codec = codec;
    } else if (name == "--vary") {
        options.vary.emplace_back(value);
    } else if (name == "--param" || name == "--shown") {
        // Split at the first '=', so the value may contain more: "Speed=0.5" gives Speed and
        // "0.5", "A=" gives an empty value, and "=3" is rejected for its empty name.
        const char* equals = std::strchr(value, '=');
        if (equals == nullptr || equals == value) {
            throw usageError("bad " + name + " '" + value + "': expected NAME=VALUE");
        }
        options.params.push_back(
            {std::string(value, equals), std::string(equals + 1), name == "--shown"});
    }
}

} // namespace

Options parseOptions(int argc, char** argv) {
    Options options;
    if (argc < 2) {
        throw usageError("missing command; try 'qorfx-host --help'");
    }
    const std::string first = argv[1];
    if (first == "--version") {
        options.version = true;
        return options;
    }
    // These help forms count only as the first argument; "help render" asks for the render page.
    if (first == "--help" || first == "-h" || first == "help") {
        options.help = true;
        options.command = argc > 2 ? argv[2] : "";
        // An empty name is allowed and gives the overview; an unknown one is rejected here.
        if (!options.command.empty() && findCommand(options.command) == nullptr) {
            throw usageError("no help for '" + options.command + "'; the commands are " +
                             commandNames());
        }
        return options;
    }
    const Command* command = findCommand(first);
    if (command == nullptr) {
        throw usageError("unknown command '" + first + "'; the commands are " + commandNames());
    }
    options.command = first;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // -h after the command sets help but does not stop parsing, so later bad arguments still
        // throw.
        if (arg == "-h") {
            options.help = true;
            continue;
        }
        // Anything not starting with "--", including "-x" and "-", counts as the plug-in path; a
        // second one is rejected.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!options.plugin.empty()) {
                throw usageError("unexpected argument '" + arg + "' after the plug-in " +
                                 options.plugin);
            }
            options.plugin = arg;
            continue;
        }
        const OptionRule* rule = findRule(arg);
        if (rule == nullptr || !takes(*command, arg)) {
            throw usageError((rule == nullptr
                                  ? "unknown option '"
                                  : "the command " + options.command + " takes no option '") +
                             arg + "'; its options are " + optionsOf(*command));
        }
        const char* value = nullptr;
        if (rule->takesValue) {
            if (i + 1 >= argc) {
                throw usageError(arg + " needs a value");
            }
            // The next argument is taken as the value, even when it starts with "--".
            value = argv[++i];
        }
        store(options, arg, value);
    }
    // With help no plug-in is needed; the defaults are still applied.
    if (!options.help && options.plugin.empty()) {
        throw usageError("missing the plug-in library: qorfx-host " + options.command +
                         " PLUGIN ...");
    }
    applyDefaults(command->defaults, options);
    return options;
}

} // namespace host::cli
