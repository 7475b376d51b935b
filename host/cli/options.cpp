#include "host/cli/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::cli {

namespace {

bool parseSize(const char* text, int& width, int& height) {
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) {
        return false;
    }
    const char* rest = end + 1;
    const long h = std::strtol(rest, &end, 10);
    if (end == rest || *end != '\0' || w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}

bool parseCount(const char* text, int& count) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > 1000000) {
        return false;
    }
    count = int(value);
    return true;
}

} // namespace

void printUsage() {
    std::fputs(
        "usage:\n"
        "  qorfx-host info PLUGIN\n"
        "  qorfx-host render PLUGIN (--in IN.png | --card) --out OUT.png [--size WxH]\n"
        "             [--param Name=value]... [--mix v] [--frames N]\n"
        "  qorfx-host bench PLUGIN [--size WxH] [--frames N] [--groups G] [--param Name=value]...\n"
        "\n"
        "Parameter values are what the host sends: 0..1 for standard parameters, the element\n"
        "index or the element name for options. --mix v sets the parameter \"Mix\".\n",
        stderr);
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    if (argc < 3) {
        error = "missing command or plug-in";
        return false;
    }
    options.command = argv[1];
    options.plugin = argv[2];
    for (int i = 3; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() {
            if (value == nullptr) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            ++i;
            return true;
        };
        if (std::strcmp(arg, "--card") == 0) {
            options.card = true;
        } else if (std::strcmp(arg, "--in") == 0) {
            if (!needValue()) {
                return false;
            }
            options.in = value;
        } else if (std::strcmp(arg, "--out") == 0) {
            if (!needValue()) {
                return false;
            }
            options.out = value;
        } else if (std::strcmp(arg, "--size") == 0) {
            if (!needValue()) {
                return false;
            }
            if (!parseSize(value, options.width, options.height)) {
                error = std::string("bad size '") + value + "', expected WxH";
                return false;
            }
        } else if (std::strcmp(arg, "--frames") == 0 || std::strcmp(arg, "--groups") == 0) {
            if (!needValue()) {
                return false;
            }
            int& target = arg[2] == 'f' ? options.frames : options.groups;
            if (!parseCount(value, target)) {
                error = std::string("bad count '") + value + "'";
                return false;
            }
        } else if (std::strcmp(arg, "--mix") == 0) {
            if (!needValue()) {
                return false;
            }
            char* end = nullptr;
            const float mix = std::strtof(value, &end);
            if (end == value || *end != '\0') {
                error = std::string("bad mix '") + value + "'";
                return false;
            }
            options.mix = mix;
        } else if (std::strcmp(arg, "--param") == 0) {
            if (!needValue()) {
                return false;
            }
            const char* equals = std::strchr(value, '=');
            if (equals == nullptr || equals == value) {
                error = std::string("bad parameter '") + value + "', expected Name=value";
                return false;
            }
            options.params.emplace_back(std::string(value, equals), std::string(equals + 1));
        } else {
            error = std::string("unknown option '") + arg + "'";
            return false;
        }
    }
    return true;
}

} // namespace host::cli
