// What every command needs: a GL context, the loaded and initialised plug-in, and the plug-in's
// log lines passed on to stderr.
#pragma once

#include "host/cli/options.h"
#include "host/ffgl_host.h"

#include <string>

namespace host::cli {

struct Session {
    GLContext context;
    PluginLibrary plugin;

    ~Session();
    // Creates the context (when withGL), loads the plug-in and initialises it.
    bool open(const Options& options, bool withGL);
};

// Prints the plug-in's pending log lines to stderr.
void printPluginLog();

// Applies --param and --mix to the instance; false with a message for an unknown name or value.
bool applyParameters(const PluginLibrary& plugin, PluginInstance& instance, const Options& options,
                     std::string& error);

// Prints the state differences the instance collected; true when there were none.
bool reportStateFailures(const PluginInstance& instance);

} // namespace host::cli
