/*
 * Turns command-line text into ParameterValue records checked against what the plug-in declares,
 * and sends them to an instance. findParameter and parseParameterValue check names and values,
 * parseVariation splits --vary lists or makes default steps, and applyParameterValue, displayText
 * and shownText talk to the plug-in. Input that does not fit ends in a usage error naming the
 * valid choices; a value the plug-in refuses ends in a failure.
 */
#include "host/cli/parameter_values.h"

#include "host/cli/cli_error.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host::cli {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127; strings of different
// length never match.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// {"a", "b"} gives 'a', 'b'; an empty list gives an empty string.
std::string quotedList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "'" : ", '") + name + "'";
    }
    return list;
}

// Accepts only text that strtod reads to its end and that is finite: "0.5" passes, while "", "3x"
// and "1e999" fail.
bool parseNumber(const std::string& text, double& number) {
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(number);
}

bool isText(FFUInt32 type) {
    return type == FF_TYPE_TEXT || type == FF_TYPE_FILE;
}

bool isToggle(FFUInt32 type) {
    return type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT;
}

// Three passes in order, each running only while nothing has matched: exact name, name ignoring
// case, then a whole-number index. So an element named "1" wins over index 1, and with three
// elements "2" picks the third while "2.5" and "3" fail.
ParameterValue optionValue(const ParameterInfo& parameter, const std::string& text) {
    const std::vector<std::string>& names = parameter.elementNames;
    size_t chosen = names.size();
    for (size_t e = 0; e < names.size() && chosen == names.size(); ++e) {
        if (names[e] == text) {
            chosen = e;
        }
    }
    for (size_t e = 0; e < names.size() && chosen == names.size(); ++e) {
        if (equalIgnoringCase(names[e], text)) {
            chosen = e;
        }
    }
    double index = 0.0;
    if (chosen == names.size() && parseNumber(text, index) && index >= 0.0 &&
        index < double(names.size()) && index == std::floor(index)) {
        chosen = size_t(index);
    }
    // With no elements at all the index range in the message reads 0..0.
    if (chosen == names.size()) {
        throw usageError("unknown element '" + text + "' for " + parameter.name +
                         "; its elements are " + quotedList(names) + " (or an index 0.." +
                         std::to_string(names.empty() ? 0 : names.size() - 1) + ")");
    }
    // The element's value, not its position, is what gets sent to the plug-in.
    return {&parameter, parameter.elementValues[chosen], {}};
}

ParameterValue toggleValue(const ParameterInfo& parameter, const std::string& text) {
    // Matching ignores case, so "ON" and "Yes" also count.
    for (const char* on : {"1", "on", "true", "yes"}) {
        if (equalIgnoringCase(text, on)) {
            return {&parameter, 1.0f, {}};
        }
    }
    for (const char* off : {"0", "off", "false", "no"}) {
        if (equalIgnoringCase(text, off)) {
            return {&parameter, 0.0f, {}};
        }
    }
    throw usageError("bad value '" + text + "' for " + parameter.name +
                     ": it is a toggle, choose off or on (0 or 1)");
}

} // namespace

// %g drops trailing zeros: 0.25 gives "0.25", 7 gives "7".
std::string formatNumber(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

// All parameters are searched for an exact name before any case-insensitive match, so an exact
// name always finds its own parameter.
const ParameterInfo& findParameter(const std::vector<ParameterInfo>& parameters,
                                   const std::string& name) {
    for (const ParameterInfo& parameter : parameters) {
        if (parameter.name == name) {
            return parameter;
        }
    }
    for (const ParameterInfo& parameter : parameters) {
        if (equalIgnoringCase(parameter.name, name)) {
            return parameter;
        }
    }
    std::vector<std::string> names;
    for (const ParameterInfo& parameter : parameters) {
        names.push_back(parameter.name);
    }
    throw usageError("the plug-in has no parameter '" + name + "'; its parameters are " +
                     (names.empty() ? std::string("none") : quotedList(names)));
}

ParameterValue parseParameterValue(const ParameterInfo& parameter, const std::string& text) {
    // Text and file parameters take the text as it is, with no check.
    if (isText(parameter.type)) {
        return {&parameter, 0.0f, text};
    }
    if (parameter.type == FF_TYPE_OPTION) {
        return optionValue(parameter, text);
    }
    if (isToggle(parameter.type)) {
        return toggleValue(parameter, text);
    }
    if (parameter.type == FF_TYPE_BUFFER) {
        throw usageError(parameter.name +
                         " is a buffer parameter (filled by the host, e.g. with FFT data); it "
                         "cannot be set from the command line");
    }
    // The bounds are ordered first, so a parameter declaring min 1 and max 0 still accepts 0.5 and
    // reports "0..1".
    const double low = std::min(parameter.range.min, parameter.range.max);
    const double high = std::max(parameter.range.min, parameter.range.max);
    const std::string range = formatNumber(low) + ".." + formatNumber(high);
    double number = 0.0;
    if (!parseNumber(text, number)) {
        throw usageError("bad value '" + text + "' for " + parameter.name + ": expected a number " +
                         range);
    }
    if (number < low || number > high) {
        throw usageError("value " + text + " for " + parameter.name + " is outside " + range +
                         ": hosts send " + range +
                         " and the plug-in displays its own scale ('qorfx-host info' shows it)");
    }
    return {&parameter, float(number), {}};
}

std::vector<ParameterValue> parseVariation(const std::vector<ParameterInfo>& parameters,
                                           const std::string& argument) {
    const size_t equals = argument.find('=');
    const ParameterInfo& parameter = findParameter(parameters, argument.substr(0, equals));
    std::vector<ParameterValue> values;
    if (equals != std::string::npos) {
        const std::string list = argument.substr(equals + 1);
        size_t start = 0;
        // The <= lets the piece after the last comma count: "a,b," yields three values, the last
        // empty, and "NAME=" yields one empty value for parseParameterValue to judge.
        while (start <= list.size()) {
            const size_t comma = std::min(list.find(',', start), list.size());
            values.push_back(parseParameterValue(parameter, list.substr(start, comma - start)));
            start = comma + 1;
        }
        return values;
    }
    if (parameter.type == FF_TYPE_OPTION) {
        for (const float elementValue : parameter.elementValues) {
            values.push_back({&parameter, elementValue, {}});
        }
    } else if (isToggle(parameter.type)) {
        values = {{&parameter, 0.0f, {}}, {&parameter, 1.0f, {}}};
    } else if (isText(parameter.type) || parameter.type == FF_TYPE_BUFFER) {
        throw usageError("--vary " + parameter.name + " needs its values: --vary " +
                         parameter.name + "=a,b,c");
    } else {
        // Five evenly spaced steps from min towards max: for a range 0..10 they are 0, 2.5, 5, 7.5
        // and 10.
        for (const float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            const float number =
                parameter.range.min + t * (parameter.range.max - parameter.range.min);
            values.push_back({&parameter, number, {}});
        }
    }
    // Only an option with no elements arrives here with no values.
    if (values.empty()) {
        throw usageError(parameter.name + " has no elements to vary over");
    }
    return values;
}

void applyParameterValue(const PluginLibrary& plugin, const PluginInstance& instance,
                         const ParameterValue& value) {
    FFResult result = FF_FAIL;
    // Text goes through the raw set-parameter call with a pointer into value.text, which must stay
    // alive during the call; numbers go through setParameter.
    if (isText(value.parameter->type)) {
        SetParameterStruct set{};
        set.ParameterNumber = value.parameter->index;
        set.NewParameterValue = mixedPointer(value.text.c_str());
        result = plugin.callUInt(FF_SET_PARAMETER, mixedPointer(&set), instance.id());
    } else {
        result = instance.setParameter(value.parameter->index, value.number);
    }
    if (result != FF_SUCCESS) {
        throw failure("the plug-in refused " + value.parameter->name + " = " +
                      (isText(value.parameter->type) ? value.text : formatNumber(value.number)));
    }
}

std::string displayText(const PluginLibrary& plugin, const PluginInstance& instance,
                        const ParameterValue& value) {
    // The plug-in describes its current value, so the value is applied first; the instance keeps
    // it afterwards.
    applyParameterValue(plugin, instance, value);
    return instance.parameterDisplay(value.parameter->index).value_or(std::string());
}

std::string elementNameFor(const ParameterInfo& parameter, float value) {
    for (size_t e = 0; e < parameter.elementValues.size(); ++e) {
        // A tolerance of 1e-6 absorbs float rounding; the first element within it wins.
        if (std::fabs(parameter.elementValues[e] - value) < 1e-6f) {
            return parameter.elementNames[e];
        }
    }
    return formatNumber(value);
}

std::string shownText(const PluginLibrary& plugin, const PluginInstance& instance,
                      const ParameterValue& value) {
    const FFUInt32 type = value.parameter->type;
    // Only the final fallthrough calls the plug-in, so options, toggles and text leave the
    // instance's values untouched.
    if (type == FF_TYPE_OPTION) {
        return elementNameFor(*value.parameter, value.number);
    }
    if (isToggle(type)) {
        return value.number > 0.5f ? "on" : "off";
    }
    if (isText(type)) {
        return value.text;
    }
    return displayText(plugin, instance, value);
}

} // namespace host::cli
