// Parameter values as users type them (--param NAME=VALUE, --vary NAME=a,b,c), checked against
// what the plug-in declares, and handed to an instance the way a host sends them.
#pragma once

#include "host/ffgl_host.h"

#include <string>
#include <utility>
#include <vector>

namespace host::cli {

struct ParameterValue {
    const ParameterInfo* parameter = nullptr;
    float number = 0.0f; // what code 8 sends for every type but text and file
    std::string text;    // text and file parameters
};

// The parameter with this name (exact, else the one that matches ignoring case). Throws a usage
// error that lists the plug-in's parameters when there is none.
const ParameterInfo& findParameter(const std::vector<ParameterInfo>& parameters,
                                   const std::string& name);

// VALUE for a parameter: an element name or index for options; off/on, false/true or 0/1 for
// toggles and events; any text for text and file parameters; otherwise a number inside the
// parameter's range (0..1 unless the plug-in declares another). Throws a usage error naming the
// valid choices.
ParameterValue parseParameterValue(const ParameterInfo& parameter, const std::string& text);

// --vary NAME or NAME=a,b,c: the listed values, or by default every element of an option, off
// and on for toggles, and 0, 0.25, 0.5, 0.75, 1 across the range for the rest.
std::vector<ParameterValue> parseVariation(const std::vector<ParameterInfo>& parameters,
                                           const std::string& argument);

// Code 8 with the value; throws a failure when the plug-in refuses it.
void applyParameterValue(const PluginLibrary& plugin, const PluginInstance& instance,
                         const ParameterValue& value);

// What the plug-in displays for a value (code 7 after code 8); empty when it answers nothing.
std::string displayText(const PluginLibrary& plugin, const PluginInstance& instance,
                        const ParameterValue& value);

// How a host shows a value: the element's name for options, off/on for toggles, the text for
// text parameters, and otherwise what the plug-in displays (code 7 after code 8).
std::string shownText(const PluginLibrary& plugin, const PluginInstance& instance,
                      const ParameterValue& value);

// The name of the option element with this value (the number itself when none has it).
std::string elementNameFor(const ParameterInfo& parameter, float value);

// A number as people write it: "0.25", "7", "-50".
std::string formatNumber(double number);

} // namespace host::cli
