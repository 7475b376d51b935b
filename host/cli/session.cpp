#include "host/cli/session.h"

#include <cstdio>
#include <cstdlib>

namespace host::cli {

Session::~Session() {
    if (plugin.isLoaded()) {
        plugin.deinitialise();
    }
    printPluginLog();
    plugin.unload();
    context.destroy();
}

bool Session::open(const Options& options, bool withGL) {
    std::string error;
    if (withGL && !context.create(error)) {
        std::fprintf(stderr, "qorfx-host: %s\n", error.c_str());
        return false;
    }
    if (!plugin.load(options.plugin, error)) {
        std::fprintf(stderr, "qorfx-host: %s\n", error.c_str());
        return false;
    }
    const PluginInfoStruct* info = plugin.info();
    if (info == nullptr || info->APIMajorVersion != 2) {
        std::fprintf(stderr, "qorfx-host: %s is not an FFGL 2 plug-in\n", options.plugin.c_str());
        return false;
    }
    if (plugin.initialise() != FF_SUCCESS) {
        std::fprintf(stderr, "qorfx-host: the plug-in failed to initialise\n");
        printPluginLog();
        return false;
    }
    return true;
}

void printPluginLog() {
    for (const LogLine& line : HostLog::take()) {
        std::fprintf(stderr, "plugin: %s\n", line.text.c_str());
    }
}

namespace {

bool parseValue(const PluginLibrary& plugin, FFUInt32 index, const std::string& text,
                float& value) {
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    if (end != text.c_str() && *end == '\0') {
        return true;
    }
    // Options may also be chosen by element name.
    const FFUInt32 count = plugin.elementCount(index);
    for (FFUInt32 e = 0; count != FF_FAIL && e < count; ++e) {
        if (plugin.elementName(index, e) == text) {
            value = floatFromBits(plugin.elementValueBits(index, e));
            return true;
        }
    }
    return false;
}

bool setByName(const PluginLibrary& plugin, PluginInstance& instance, const std::string& name,
               const std::string& text, const float* number, std::string& error) {
    const FFUInt32 index = plugin.findParameter(name);
    if (index == FF_FAIL) {
        error = "the plug-in has no parameter '" + name + "'";
        return false;
    }
    float value = number != nullptr ? *number : 0.0f;
    if (number == nullptr && !parseValue(plugin, index, text, value)) {
        error = "bad value '" + text + "' for '" + name + "'";
        return false;
    }
    if (instance.setParameter(index, value) != FF_SUCCESS) {
        error = "the plug-in refused " + name + "=" + text;
        return false;
    }
    return true;
}

} // namespace

bool applyParameters(const PluginLibrary& plugin, PluginInstance& instance, const Options& options,
                     std::string& error) {
    for (const auto& [name, text] : options.params) {
        if (!setByName(plugin, instance, name, text, nullptr, error)) {
            return false;
        }
    }
    if (options.mix) {
        const float mix = *options.mix;
        return setByName(plugin, instance, "Mix", std::to_string(mix), &mix, error);
    }
    return true;
}

bool reportStateFailures(const PluginInstance& instance) {
    for (const std::string& failure : instance.stateFailures()) {
        std::fprintf(stderr, "qorfx-host: GL state: %s\n", failure.c_str());
    }
    return instance.stateFailures().empty();
}

} // namespace host::cli
