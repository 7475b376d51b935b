// A GoogleTest fixture for tests that draw frames through the plug-in of the process's plug-in
// fixture (plugin_environment.h): it makes instances and input textures on demand and, after
// each test, releases them, checks that every instance left the host's GL state clean, and that
// the plug-in reported no failure.
#pragma once

#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hosttest {

class InstanceTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& instance : instances_) {
            if (instance->isInstantiated()) {
                EXPECT_EQ(instance->deinstantiate(), FF_SUCCESS);
            }
            EXPECT_TRUE(instance->stateFailures().empty())
                << ::testing::PrintToString(instance->stateFailures());
        }
        for (auto& input : inputs_) {
            input->release();
        }
        // Nothing went wrong, so the plug-in reported no failure, and nothing on another thread.
        expectNoFailureLogged();
    }

    // An instance of the given viewport size, owned by the fixture.
    host::PluginInstance& instantiate(int width, int height) {
        instances_.push_back(std::make_unique<host::PluginInstance>(plugin()));
        std::string error;
        EXPECT_TRUE(instances_.back()->instantiate(width, height, error)) << error;
        return *instances_.back();
    }

    // An input texture holding content, allocated at the hardware size (which may be larger).
    const host::InputTexture& input(const host::Image& content, int hardwareWidth,
                                    int hardwareHeight) {
        inputs_.push_back(std::make_unique<host::InputTexture>());
        std::string error;
        EXPECT_TRUE(inputs_.back()->create(content, hardwareWidth, hardwareHeight, error)) << error;
        return *inputs_.back();
    }

    std::vector<std::unique_ptr<host::PluginInstance>> instances_;
    std::vector<std::unique_ptr<host::InputTexture>> inputs_;
};

} // namespace hosttest
