/*
 * Finds the float value a host stores for a text as the plug-in would display it, by calling
 * displayText on the search's own instance across the parameter's range. find reads the wanted
 * text into a number and a unit, then scans 1001 evenly spaced samples for the first run that
 * shows it and returns that run's middle. Failing that, it bisects between two neighbouring
 * samples whose numbers bracket the wanted one. steps samples 201 values and keeps one per run of
 * equal texts, but gives up past twelve runs. Each sample costs one displayText call.
 */
#include "host/cli/shown_values.h"

#include "host/cli/cli_error.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace host::cli {

namespace {

// This also fixes the grid spacing: samples are (max - min) / 1000 apart.
constexpr int kSearchSamples = 1001; // across the range, before narrowing down between two
constexpr int kStepSamples = 201;
// steps returns empty as soon as a thirteenth run of equal texts appears.
constexpr size_t kMostSteps = 12; // more distinct texts than this: a continuous parameter

// A display text or a typed value as a number and a unit ("4.8 px" -> 4.8, "px").
struct Reading {
    bool ok = false;
    double number = 0.0;
    std::string unit; // spaces dropped, lower case
};

// strtod takes the leading number, skipping leading spaces. Everything after it, with spaces
// dropped and lower-cased, becomes the unit, so "4.8 PX" gives 4.8 and "px". Text with no leading
// number, or inf or nan, is not ok.
Reading read(const std::string& text) {
    Reading reading;
    const char* start = text.c_str();
    char* end = nullptr;
    reading.number = std::strtod(start, &end);
    reading.ok = end != start && std::isfinite(reading.number);
    for (const char* c = end; reading.ok && *c != '\0'; ++c) {
        if (!std::isspace(static_cast<unsigned char>(*c))) {
            reading.unit += char(std::tolower(static_cast<unsigned char>(*c)));
        }
    }
    return reading;
}

// The tolerance scales with b, with a floor of 1e-9 when |b| is below 1. For b = 1000, the numbers
// may differ by up to 1e-6.
bool sameNumber(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// A wanted text without a unit matches any unit, so "30" matches "30%". With a unit, the two units
// must be equal.
bool shows(const std::string& display, const Reading& wanted) {
    const Reading got = read(display);
    return got.ok && sameNumber(got.number, wanted.number) &&
           (wanted.unit.empty() || wanted.unit == got.unit);
}

} // namespace

std::string DisplaySearch::display(const ParameterInfo& parameter, float value) const {
    return displayText(*plugin_, *instance_, ParameterValue{&parameter, value, {}});
}

// count must be at least 2. t runs from 0 to exactly 1, so both ends of the range are sampled.
std::vector<DisplaySearch::Sample> DisplaySearch::sample(const ParameterInfo& parameter,
                                                         int count) const {
    std::vector<Sample> samples;
    for (int i = 0; i < count; ++i) {
        const float t = float(i) / float(count - 1);
        const float value = parameter.range.min + t * (parameter.range.max - parameter.range.min);
        samples.push_back({value, display(parameter, value)});
    }
    return samples;
}

ParameterValue DisplaySearch::find(const ParameterInfo& parameter, const std::string& text) const {
    // Any type not excluded here is treated as numeric and searched by its display.
    const bool numeric = parameter.type != FF_TYPE_OPTION && parameter.type != FF_TYPE_BOOLEAN &&
                         parameter.type != FF_TYPE_EVENT && parameter.type != FF_TYPE_TEXT &&
                         parameter.type != FF_TYPE_FILE && parameter.type != FF_TYPE_BUFFER;
    if (!numeric) {
        return parseParameterValue(parameter, text);
    }
    const Reading wanted = read(text);
    if (!wanted.ok) {
        throw usageError("bad --shown value '" + text + "' for " + parameter.name +
                         ": expected a number as the plug-in shows it, with or without its unit");
    }
    const std::vector<Sample> samples = sample(parameter, kSearchSamples);
    // The first run of samples that show the value: its middle.
    for (size_t i = 0; i < samples.size(); ++i) {
        if (shows(samples[i].text, wanted)) {
            size_t last = i;
            while (last + 1 < samples.size() && shows(samples[last + 1].text, wanted)) {
                ++last;
            }
            // Returns the sample furthest inside the run: matching samples 40 to 44 give sample
            // 42's value.
            return {&parameter, samples[(i + last) / 2].value, {}};
        }
    }
    // A display finer than the samples: narrow down between two that bracket the number.
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const Reading a = read(samples[i].text);
        const Reading b = read(samples[i + 1].text);
        // A product at most zero means the wanted number lies between a and b, in either order, or
        // equals one of them. Pairs where either text has no number are skipped.
        if (!a.ok || !b.ok || (wanted.number - a.number) * (wanted.number - b.number) > 0.0) {
            continue;
        }
        float low = samples[i].value;
        float high = samples[i + 1].value;
        // Forty halvings narrow the bracket below float precision. When no middle matches, the
        // search moves on to the next bracketing pair.
        for (int step = 0; step < 40; ++step) {
            const float middle = 0.5f * (low + high);
            const std::string shown = display(parameter, middle);
            if (shows(shown, wanted)) {
                return {&parameter, middle, {}};
            }
            // The display is taken to run one way between the two samples.
            const Reading m = read(shown);
            // A middle whose number has the same sign of difference as a's is still on a's side,
            // so low moves up. A middle without a number moves high.
            if (m.ok && (m.number - wanted.number) * (a.number - wanted.number) > 0.0) {
                low = middle;
            } else {
                high = middle;
            }
        }
    }
    // The message gives the display at both ends of the range. When the wanted unit differs from
    // the one the first sample shows, it also names the shown unit.
    throw usageError("no value of " + parameter.name + " shows '" + text + "'; it shows '" +
                     samples.front().text + "' to '" + samples.back().text + "'" +
                     (wanted.unit.empty() || read(samples.front().text).unit == wanted.unit
                          ? ""
                          : " (unit '" + read(samples.front().text).unit + "')"));
}

// Only FF_TYPE_STANDARD parameters are stepped; any other type gets an empty list.
std::vector<ParameterValue> DisplaySearch::steps(const ParameterInfo& parameter) const {
    if (parameter.type != FF_TYPE_STANDARD) {
        return {};
    }
    const std::vector<Sample> samples = sample(parameter, kStepSamples);
    std::vector<ParameterValue> values;
    size_t first = 0;
    // Letting i run one past the end closes the last run. The run first..i-1 gives its middle
    // sample: equal texts at 0..49 changing at 50 give sample 24.
    for (size_t i = 1; i <= samples.size(); ++i) {
        if (i == samples.size() || samples[i].text != samples[first].text) {
            values.push_back({&parameter, samples[(first + i - 1) / 2].value, {}});
            // The check comes after pushing, so twelve runs are returned and thirteen give empty.
            if (values.size() > kMostSteps) {
                return {};
            }
            first = i;
        }
    }
    return values;
}

} // namespace host::cli
