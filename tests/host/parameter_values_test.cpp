// Values a host sets on an instance: clamping, rejection of unusable values, and the display
// texts the host shows.
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using hosttest::parameterIndex;
using hosttest::plugin;

class ParameterValues : public ::testing::Test {
protected:
    void SetUp() override {
        instance_ = std::make_unique<host::PluginInstance>(plugin());
        std::string error;
        ASSERT_TRUE(instance_->instantiate(64, 36, error)) << error;
    }
    void TearDown() override {
        EXPECT_EQ(instance_->deinstantiate(), FF_SUCCESS);
        EXPECT_TRUE(instance_->stateFailures().empty())
            << ::testing::PrintToString(instance_->stateFailures());
    }
    std::unique_ptr<host::PluginInstance> instance_;
};

TEST_F(ParameterValues, DefaultsShowTheirScaledTexts) {
    struct Case {
        const char* name;
        float value; // the pushed default
        const char* display;
    };
    const Case cases[] = {
        {"Inks", 0.0f, "0.00"},      {"Levels", 1.0f, "5"},           {"Balance", 0.5f, "0"},
        {"Smooth", 0.3f, "30 %"},    {"Misregister", 0.4f, "4.8 px"}, {"Grain", 0.4f, "40 %"},
        {"Scanlines", 0.7f, "70 %"}, {"Mix", 1.0f, "100 %"},
    };
    for (const Case& c : cases) {
        const FFUInt32 index = parameterIndex(c.name);
        EXPECT_EQ(instance_->parameter(index), c.value) << c.name;
        EXPECT_EQ(instance_->parameterDisplay(index), c.display) << c.name;
    }
}

TEST_F(ParameterValues, SetValuesAreClampedAndShown) {
    struct Case {
        const char* name;
        float sent;
        float stored;
        const char* display;
    };
    const Case cases[] = {
        {"Levels", 1.5f, 1.0f, "5"},
        {"Levels", -3.0f, 0.0f, "2"},
        {"Levels", 0.25f, 0.25f, "3"}, // 2.75 shown without decimals
        {"Balance", 0.0f, 0.0f, "-50"},
        {"Misregister", 1.0f, 1.0f, "12.0 px"},
        {"Mix", 0.5f, 0.5f, "50 %"},
        {"Mix", 0.0f, 0.0f, "0 %"},
        // Options clamp to their element range and are not rounded.
        {"Inks", 7.0f, 5.0f, "5.00"},
        {"Inks", 2.4f, 2.4f, "2.40"},
        {"Inks", -1.0f, 0.0f, "0.00"},
    };
    for (const Case& c : cases) {
        const FFUInt32 index = parameterIndex(c.name);
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.sent));
        EXPECT_EQ(instance_->setParameter(index, c.sent), FF_SUCCESS);
        EXPECT_EQ(instance_->parameter(index), c.stored);
        EXPECT_EQ(instance_->parameterDisplay(index), c.display);
    }
}

TEST_F(ParameterValues, NonFiniteValuesAreRefusedAndKeepTheOldValue) {
    const float kInf = std::numeric_limits<float>::infinity();
    for (const char* name : {"Inks", "Levels", "Mix"}) {
        const FFUInt32 index = parameterIndex(name);
        ASSERT_EQ(instance_->setParameter(index, 0.25f), FF_SUCCESS);
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
            SCOPED_TRACE(std::string(name) + " = " + std::to_string(bad));
            EXPECT_EQ(instance_->setParameter(index, bad), FF_FAIL);
            EXPECT_EQ(instance_->parameter(index), 0.25f);
        }
    }
}

TEST_F(ParameterValues, UnknownIndicesAreRefused) {
    const FFUInt32 count = plugin().parameterCount();
    for (const FFUInt32 index : {count, count + 1, 0x7FFFFFFFu, FF_FAIL}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(instance_->setParameter(index, 0.5f), FF_FAIL);
        // The display of an index past the end is the empty text.
        EXPECT_EQ(instance_->parameterDisplay(index).value_or(""), "");
    }
}

TEST_F(ParameterValues, InstancesKeepTheirOwnValues) {
    host::PluginInstance other(plugin());
    std::string error;
    ASSERT_TRUE(other.instantiate(32, 32, error)) << error;
    const FFUInt32 levels = parameterIndex("Levels");
    ASSERT_EQ(instance_->setParameter(levels, 0.25f), FF_SUCCESS);
    EXPECT_EQ(other.parameter(levels), 1.0f);
    EXPECT_EQ(other.parameterDisplay(levels), "5");
    EXPECT_EQ(instance_->parameterDisplay(levels), "3");
    // Option elements asked of an instance match the prototype's.
    const FFUInt32 inks = parameterIndex("Inks");
    EXPECT_EQ(plugin().elementCount(inks, other.id()), 6u);
    EXPECT_EQ(plugin().elementName(inks, 3, other.id()), "Sunset");
    EXPECT_EQ(other.deinstantiate(), FF_SUCCESS);
    EXPECT_TRUE(other.stateFailures().empty()) << ::testing::PrintToString(other.stateFailures());
}

TEST_F(ParameterValues, DisplayNeedsAnInstance) {
    const FFMixed answer =
        plugin().call(FF_GET_PARAMETER_DISPLAY, host::mixedUInt(parameterIndex("Mix")), nullptr);
    EXPECT_TRUE(host::isFailedPointer(answer));
}

} // namespace
