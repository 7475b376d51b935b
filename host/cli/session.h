// What every command needs: a GL context, the loaded and initialised plug-in, and the plug-in's
// log lines passed on to stderr. Failures throw CliError with a message naming the problem.
#pragma once

#include "host/cli/options.h"
#include "host/cli/parameter_values.h"
#include "host/cli/shown_values.h"
#include "host/ffgl_host.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::cli {

class Session {
public:
    Session() = default;
    ~Session(); // deinitialises and unloads the plug-in, then destroys the context
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Creates the context, loads the plug-in, checks that it speaks FFGL 2 (and, when asked,
    // that it is an effect) and initialises it.
    void open(const std::string& pluginPath, bool requireEffect);
    // The same for info: a plug-in of any type is fine, and without GL only the display texts
    // are missing.
    void openForInfo(const std::string& pluginPath);

    bool hasGL() const { return hasGL_; }
    const PluginLibrary& plugin() const { return plugin_; }
    // What the plug-in declares; the values below point into it.
    const std::vector<ParameterInfo>& parameters() const { return parameters_; }
    // The command line's --param, --shown and --mix, checked against the plug-in (throws a
    // usage error). --shown values are found among the plug-in's display texts.
    std::vector<ParameterValue> parseParameters(const std::vector<ParameterAssignment>& list);
    // --vary NAME[=a,b,c]; a stepped slider ("Levels") varies over its distinct display texts.
    std::vector<ParameterValue> parseVariation(const std::string& argument);
    std::string renderer() const { return context_.renderer(); }

    // Throws a usage error when width x height is above what this GL can render.
    void checkSize(int width, int height, const std::string& what) const;

private:
    void load(const std::string& pluginPath, bool requireEffect);
    // An instance of its own for reading display texts, made on first use.
    const DisplaySearch& displaySearch();

    GLContext context_;
    PluginLibrary plugin_;
    std::vector<ParameterInfo> parameters_;
    std::unique_ptr<PluginInstance> displayInstance_;
    std::optional<DisplaySearch> displaySearch_;
    bool hasGL_ = false;
    bool initialised_ = false;
};

// "effect", "source", "mixer" or "unknown".
const char* pluginTypeName(FFUInt32 type);

// Prints the plug-in's pending log lines to stderr, each marked as the plug-in's.
void printPluginLog();

// Prints the state differences the instance collected; true when there were none.
bool reportStateFailures(const PluginInstance& instance);

} // namespace host::cli
