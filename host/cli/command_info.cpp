// info: the plug-in's identity (its FFGL plug-in version and the release it belongs to, each
// labelled) and parameters, as plain text or as a Markdown table. Every text about a parameter
// comes from the plug-in: its name, type, range, elements, and what it displays (code 7) for the
// range's ends and for its default.
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/parameter_values.h"
#include "host/cli/session.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace host::cli {

namespace {

const char* typeName(FFUInt32 type) {
    switch (type) {
    case FF_TYPE_BOOLEAN:
        return "toggle";
    case FF_TYPE_EVENT:
        return "event";
    case FF_TYPE_RED:
        return "red";
    case FF_TYPE_GREEN:
        return "green";
    case FF_TYPE_BLUE:
        return "blue";
    case FF_TYPE_XPOS:
        return "x position";
    case FF_TYPE_YPOS:
        return "y position";
    case FF_TYPE_STANDARD:
        return "slider";
    case FF_TYPE_OPTION:
        return "option";
    case FF_TYPE_BUFFER:
        return "buffer";
    case FF_TYPE_INTEGER:
        return "integer";
    case FF_TYPE_FILE:
        return "file";
    case FF_TYPE_TEXT:
        return "text";
    case FF_TYPE_HUE:
        return "hue";
    case FF_TYPE_SATURATION:
        return "saturation";
    case FF_TYPE_BRIGHTNESS:
        return "brightness";
    case FF_TYPE_ALPHA:
        return "alpha";
    default:
        return "unknown";
    }
}

// What a user reads about one parameter.
struct ParameterSummary {
    std::string type;
    std::string range;    // "2 to 5", the elements, "off, on"
    std::string fallback; // default as the number hosts send
    std::string shown;    // default as the plug-in displays it ("" without an instance)
};

std::string joined(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

ParameterSummary summarise(const PluginLibrary& plugin, const PluginInstance* instance,
                           const ParameterInfo& p) {
    const std::string type = typeName(p.type);
    switch (p.type) {
    case FF_TYPE_OPTION: {
        const std::string element = elementNameFor(p, p.defaultValue);
        return {type, joined(p.elementNames), element, element}; // hosts show element names
    }
    case FF_TYPE_BOOLEAN: {
        const std::string state = p.defaultValue > 0.5f ? "on" : "off";
        return {type, "off, on", state, state};
    }
    case FF_TYPE_EVENT:
        return {type, "press", "-", "-"};
    case FF_TYPE_TEXT:
    case FF_TYPE_FILE:
    case FF_TYPE_BUFFER:
        return {type, "-", "-", "-"};
    default:
        break;
    }
    if (instance == nullptr) {
        return {type, formatNumber(p.range.min) + " to " + formatNumber(p.range.max),
                formatNumber(p.defaultValue), ""};
    }
    // A plug-in that refuses a value in its own range simply shows nothing for it.
    auto shows = [&](float value) {
        try {
            return displayText(plugin, *instance, ParameterValue{&p, value, {}});
        } catch (const CliError&) {
            return std::string();
        }
    };
    std::string range = shows(p.range.min) + " to " + shows(p.range.max);
    return {type, std::move(range), formatNumber(p.defaultValue), shows(p.defaultValue)};
}

// The release in an about text of the form "Qor FX <release>: ...", or "" for any other.
std::string releaseOf(const char* about) {
    constexpr std::string_view kMaker = "Qor FX ";
    const std::string_view text = about != nullptr ? about : "";
    if (text.substr(0, kMaker.size()) != kMaker) {
        return {};
    }
    const std::string_view rest = text.substr(kMaker.size());
    const size_t end = rest.find(':');
    const std::string_view release = rest.substr(0, end);
    const bool number = end != std::string_view::npos && !release.empty() &&
                        release.find_first_not_of("0123456789.") == std::string_view::npos;
    return number ? std::string(release) : std::string();
}

std::string markdownCell(const std::string& text) {
    std::string cell;
    for (const char c : text) {
        if (c == '|' || c == '\\' || c == '*' || c == '_' || c == '`') {
            cell += '\\';
        }
        cell += c;
    }
    return cell.empty() ? "-" : cell;
}

void printMarkdown(const std::vector<ParameterInfo>& parameters,
                   const std::vector<ParameterSummary>& summaries) {
    std::printf("| Parameter | Type | Range | Default |\n");
    std::printf("| --- | --- | --- | --- |\n");
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ParameterSummary& s = summaries[i];
        std::printf("| %s | %s | %s | %s |\n", markdownCell(parameters[i].name).c_str(),
                    markdownCell(s.type).c_str(), markdownCell(s.range).c_str(),
                    markdownCell(s.shown.empty() ? s.fallback : s.shown).c_str());
    }
}

void printText(const PluginLibrary& plugin, const std::vector<ParameterInfo>& parameters,
               const std::vector<ParameterSummary>& summaries) {
    const PluginInfoStruct& info = *plugin.info();
    std::printf("id           %.4s\n", info.PluginUniqueID);
    std::printf("name         %.16s\n", info.PluginName);
    std::printf("API          %u.%u\n", info.APIMajorVersion, info.APIMinorVersion);
    std::printf("type         %s\n", pluginTypeName(info.PluginType));
    if (const PluginExtendedInfoStruct* extended = plugin.extendedInfo()) {
        // Two versions that read alike: the FFGL plug-in version the record gives hosts, and
        // the release the file belongs to, which our plug-ins put at the start of the about text.
        std::printf("version      %u.%u (FFGL plug-in version)\n", extended->PluginMajorVersion,
                    extended->PluginMinorVersion);
        const std::string release = releaseOf(extended->About);
        std::printf("release      %s\n",
                    release.empty() ? "- (not in the about text)" : ("Qor FX " + release).c_str());
        std::printf("description  %s\n", extended->Description ? extended->Description : "");
        std::printf("about        %s\n", extended->About ? extended->About : "");
    }
    std::printf("inputs       %u to %u\n", plugin.capability(FF_CAP_MINIMUM_INPUT_FRAMES),
                plugin.capability(FF_CAP_MAXIMUM_INPUT_FRAMES));
    std::printf(
        "parameters   (values as hosts send them; 'shows': as the plug-in displays them)\n");
    // Each column as wide as its longest entry (and at least as wide as a short one reads well).
    struct Row {
        std::string name, type, fallback, shown, range;
    };
    std::vector<Row> rows;
    size_t widths[5] = {16, 8, 6, 16, 22};
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ParameterInfo& p = parameters[i];
        const ParameterSummary& s = summaries[i];
        rows.push_back({p.name, s.type, formatNumber(p.defaultValue),
                        s.shown.empty() ? std::string("-") : s.shown,
                        p.type == FF_TYPE_OPTION ? "elements below" : "range " + s.range});
        const Row& row = rows.back();
        const std::string* cells[5] = {&row.name, &row.type, &row.fallback, &row.shown, &row.range};
        for (size_t c = 0; c < 5; ++c) {
            widths[c] = std::max(widths[c], cells[c]->size());
        }
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ParameterInfo& p = parameters[i];
        const Row& row = rows[i];
        std::printf("  %2u %-*s %-*s default %-*s shows %-*s %-*s group %s\n", p.index,
                    int(widths[0]), row.name.c_str(), int(widths[1]), row.type.c_str(),
                    int(widths[2]), row.fallback.c_str(), int(widths[3]), row.shown.c_str(),
                    int(widths[4]), row.range.c_str(), p.group.empty() ? "-" : p.group.c_str());
        for (size_t e = 0; e < p.elementNames.size(); ++e) {
            std::printf("       %zu: %s\n", e, p.elementNames[e].c_str());
        }
    }
}

} // namespace

int runInfo(const Options& options) {
    Session session;
    session.openForInfo(options.plugin);
    const PluginLibrary& plugin = session.plugin();
    const std::vector<ParameterInfo>& parameters = session.parameters();

    // The display texts need an instance, and an instance needs a context; the rest does not.
    PluginInstance instance(plugin);
    std::string error;
    if (session.hasGL() && !instance.instantiate(64, 64, error)) {
        std::fprintf(stderr, "qorfx-host: %s; display texts left out\n", error.c_str());
    }
    std::vector<ParameterSummary> summaries;
    for (const ParameterInfo& p : parameters) {
        summaries.push_back(summarise(plugin, instance.isInstantiated() ? &instance : nullptr, p));
    }
    if (instance.isInstantiated()) {
        instance.deinstantiate();
    }
    printPluginLog();
    if (options.markdown) {
        printMarkdown(parameters, summaries);
    } else {
        printText(plugin, parameters, summaries);
    }
    return reportStateFailures(instance) ? 0 : 1;
}

} // namespace host::cli
