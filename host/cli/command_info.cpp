#include "host/cli/commands.h"
#include "host/cli/session.h"

#include <cstdio>
#include <string>

namespace host::cli {

namespace {

const char* typeName(FFUInt32 type) {
    switch (type) {
    case FF_TYPE_BOOLEAN:
        return "boolean";
    case FF_TYPE_EVENT:
        return "event";
    case FF_TYPE_STANDARD:
        return "standard";
    case FF_TYPE_OPTION:
        return "option";
    case FF_TYPE_INTEGER:
        return "integer";
    case FF_TYPE_TEXT:
        return "text";
    case FF_TYPE_FILE:
        return "file";
    default:
        return "other";
    }
}

const char* pluginTypeName(FFUInt32 type) {
    switch (type) {
    case FF_EFFECT:
        return "effect";
    case FF_SOURCE:
        return "source";
    case FF_MIXER:
        return "mixer";
    default:
        return "unknown";
    }
}

} // namespace

int runInfo(const Options& options) {
    Session session;
    // The display texts need an instance, and an instance needs a context; the rest does not.
    std::string error;
    const bool withGL = session.context.create(error);
    if (!session.open(options, false)) {
        return 1;
    }
    const PluginLibrary& plugin = session.plugin;
    const PluginInfoStruct& info = *plugin.info();
    std::printf("id           %.4s\n", info.PluginUniqueID);
    std::printf("name         %.16s\n", info.PluginName);
    std::printf("API          %u.%u\n", info.APIMajorVersion, info.APIMinorVersion);
    std::printf("type         %s\n", pluginTypeName(info.PluginType));
    if (const PluginExtendedInfoStruct* extended = plugin.extendedInfo()) {
        std::printf("version      %u.%u\n", extended->PluginMajorVersion,
                    extended->PluginMinorVersion);
        std::printf("description  %s\n", extended->Description ? extended->Description : "");
        std::printf("about        %s\n", extended->About ? extended->About : "");
    }
    std::printf("inputs       %u to %u\n", plugin.capability(FF_CAP_MINIMUM_INPUT_FRAMES),
                plugin.capability(FF_CAP_MAXIMUM_INPUT_FRAMES));

    PluginInstance instance(plugin);
    if (withGL && !instance.instantiate(64, 64, error)) {
        std::fprintf(stderr, "qorfx-host: %s\n", error.c_str());
    }
    std::printf("parameters\n");
    for (const ParameterInfo& p : plugin.parameters()) {
        std::string display = "-";
        if (instance.isInstantiated()) {
            display = instance.parameterDisplay(p.index).value_or("(none)");
        }
        std::printf("  %2u %-16s %-8s default %-8g shows %-10s group %s\n", p.index, p.name.c_str(),
                    typeName(p.type), double(p.defaultValue), display.c_str(),
                    p.group.empty() ? "-" : p.group.c_str());
        for (size_t e = 0; e < p.elementNames.size(); ++e) {
            std::printf("       %g: %s\n", double(p.elementValues[e]), p.elementNames[e].c_str());
        }
    }
    if (instance.isInstantiated()) {
        instance.deinstantiate();
    }
    printPluginLog();
    return reportStateFailures(instance) ? 0 : 1;
}

} // namespace host::cli
