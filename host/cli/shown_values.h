// Values as the plug-in displays them ("3", "30%", "4.8px"): the value a host stores is found by
// searching the plug-in's own display texts over the parameter's range, so this works for any
// FFGL plug-in. It uses an instance of its own, whose parameters it changes freely.
#pragma once

#include "host/cli/parameter_values.h"
#include "host/ffgl_host.h"

#include <string>
#include <vector>

namespace host::cli {

class DisplaySearch {
public:
    DisplaySearch(const PluginLibrary& plugin, const PluginInstance& instance)
        : plugin_(&plugin), instance_(&instance) {}

    // The value whose display text reads as text: the same number, and the same unit when text
    // has one (spaces and case aside). Of several such values the middle one. Options, toggles
    // and text parameters take text as --param does. Throws a usage error saying what the
    // parameter displays.
    ParameterValue find(const ParameterInfo& parameter, const std::string& text) const;

    // One value per distinct display text (the middle of each) when the display takes only a
    // few values over the range ("Levels": 2, 3, 4, 5); empty otherwise.
    std::vector<ParameterValue> steps(const ParameterInfo& parameter) const;

private:
    struct Sample {
        float value;
        std::string text;
    };
    std::vector<Sample> sample(const ParameterInfo& parameter, int count) const;
    std::string display(const ParameterInfo& parameter, float value) const;

    const PluginLibrary* plugin_;
    const PluginInstance* instance_;
};

} // namespace host::cli
