/*
 * Sets up and tears down one plug-in instance with its input texture; finish() undoes all of it,
 * whether called directly, by the destructor or when applying a value throws.
 */
#include "host/cli/effect_run.h"

#include "host/cli/cli_error.h"

#include <string>

namespace host::cli {

EffectRun::EffectRun(Session& session, const Image& firstInput,
                     const std::vector<ParameterValue>& values)
    : session_(session), instance_(session.plugin()) {
    std::string error;
    if (!input_.create(firstInput, error) ||
        !instance_.instantiate(firstInput.width, firstInput.height, error)) {
        // The destructor never runs for a throwing constructor, so the texture is released by
        // hand.
        input_.release();
        throw failure(error);
    }
    try {
        apply(values);
    } catch (...) {
        // A value the plug-in refuses still leaves the instance deinstantiated before the failure
        // goes on.
        finish();
        throw;
    }
}

EffectRun::~EffectRun() {
    finish();
}

void EffectRun::apply(const ParameterValue& value) {
    applyParameterValue(session_.plugin(), instance_, value);
}

void EffectRun::apply(const std::vector<ParameterValue>& values) {
    for (const ParameterValue& value : values) {
        apply(value);
    }
}

void EffectRun::finish() {
    if (instance_.isInstantiated()) {
        instance_.deinstantiate();
    }
    input_.release();
    printPluginLog();
}

} // namespace host::cli
