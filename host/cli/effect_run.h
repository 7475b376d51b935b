// One instance of the session's effect at one size, fed from one input texture, with the command
// line's parameters applied: the set-up and tear-down that every rendering command shares.
#pragma once

#include "host/cli/parameter_values.h"
#include "host/cli/session.h"
#include "host/ffgl_host.h"

#include <vector>

namespace host::cli {

class EffectRun {
public:
    // Uploads the first input (bottom row first), instantiates the plug-in at its size and sends
    // the values. Throws a failure naming the problem.
    EffectRun(Session& session, const Image& firstInput, const std::vector<ParameterValue>& values);
    ~EffectRun(); // finish()
    EffectRun(const EffectRun&) = delete;
    EffectRun& operator=(const EffectRun&) = delete;

    void apply(const ParameterValue& value); // throws a failure when the plug-in refuses it
    void apply(const std::vector<ParameterValue>& values);
    // Replaces the input's content; same size as the first input.
    void updateInput(const Image& content) { input_.update(content); }
    // One frame; false when the plug-in fails it.
    bool process() { return instance_.process(input_) == FF_SUCCESS; }

    PluginInstance& instance() { return instance_; }
    const PluginLibrary& plugin() const { return session_.plugin(); }

    // Deinstantiates, releases the input and passes on the plug-in's last lines. Idempotent.
    void finish();
    // After finish(): prints the GL state the plug-in left changed; true when there was none.
    bool reportState() const { return reportStateFailures(instance_); }

private:
    Session& session_;
    InputTexture input_;
    PluginInstance instance_;
};

} // namespace host::cli
