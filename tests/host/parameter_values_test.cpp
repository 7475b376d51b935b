// Values a host sets on an instance: clamping into the range each parameter declares, rejection
// of unusable values, and the display texts the host shows. Checked against the library's own
// declarations, so the same tests hold for any library.
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using hosttest::parameterIndex;
using hosttest::plugin;

// The highest value a parameter declares: its last element's index for options, else 1.
float highestValue(FFUInt32 index) {
    return plugin().parameterType(index) == FF_TYPE_OPTION ? float(plugin().elementCount(index) - 1)
                                                           : 1.0f;
}

// A display text a host can put in its value field: present, printable, shorter than the 16
// characters hosts give a name.
void expectShowable(const std::optional<std::string>& display) {
    ASSERT_TRUE(display.has_value());
    EXPECT_FALSE(display->empty());
    EXPECT_LT(display->size(), 16u) << *display;
    for (const char c : *display) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << *display;
    }
}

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

TEST_F(ParameterValues, DefaultsArePushedAndShown) {
    for (FFUInt32 i = 0; i < plugin().parameterCount(); ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i));
        EXPECT_EQ(instance_->parameter(i), plugin().parameterDefault(i));
        expectShowable(instance_->parameterDisplay(i));
    }
}

TEST_F(ParameterValues, SetValuesAreClampedToTheDeclaredRangeAndShown) {
    for (FFUInt32 i = 0; i < plugin().parameterCount(); ++i) {
        const float high = highestValue(i);
        struct Case {
            float sent;
            float stored;
        };
        // Within the range a value is kept as sent, options unrounded: the effect rounds.
        const Case cases[] = {{high + 2.5f, high}, {-3.0f, 0.0f}, {0.25f * high, 0.25f * high},
                              {high, high},        {0.0f, 0.0f},  {0.5f * high, 0.5f * high},
                              {1.0e30f, high},     {-0.0f, 0.0f}};
        for (const Case& c : cases) {
            SCOPED_TRACE("parameter " + std::to_string(i) + " = " + std::to_string(c.sent));
            EXPECT_EQ(instance_->setParameter(i, c.sent), FF_SUCCESS);
            EXPECT_EQ(instance_->parameter(i), c.stored);
            expectShowable(instance_->parameterDisplay(i));
        }
    }
}

TEST_F(ParameterValues, NonFiniteValuesAreRefusedAndKeepTheOldValue) {
    const float kInf = std::numeric_limits<float>::infinity();
    for (FFUInt32 i = 0; i < plugin().parameterCount(); ++i) {
        ASSERT_EQ(instance_->setParameter(i, 0.0f), FF_SUCCESS);
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
            SCOPED_TRACE("parameter " + std::to_string(i) + " = " + std::to_string(bad));
            EXPECT_EQ(instance_->setParameter(i, bad), FF_FAIL);
            EXPECT_EQ(instance_->parameter(i), 0.0f);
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
    const FFUInt32 count = plugin().parameterCount();
    std::vector<float> changed(count);
    for (FFUInt32 i = 0; i < count; ++i) {
        // The end of the range further from the default.
        changed[i] = plugin().parameterDefault(i) > 0.5f * highestValue(i) ? 0.0f : highestValue(i);
        ASSERT_EQ(instance_->setParameter(i, changed[i]), FF_SUCCESS);
    }
    for (FFUInt32 i = 0; i < count; ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i));
        EXPECT_EQ(other.parameter(i), plugin().parameterDefault(i));
        EXPECT_EQ(instance_->parameter(i), changed[i]);
        // Option elements asked of an instance match the prototype's.
        const FFUInt32 elements = plugin().elementCount(i);
        EXPECT_EQ(plugin().elementCount(i, other.id()), elements);
        for (FFUInt32 e = 0; elements != FF_FAIL && e < elements; ++e) {
            EXPECT_EQ(plugin().elementName(i, e, other.id()), plugin().elementName(i, e));
        }
    }
    EXPECT_EQ(other.deinstantiate(), FF_SUCCESS);
    EXPECT_TRUE(other.stateFailures().empty()) << ::testing::PrintToString(other.stateFailures());
}

TEST_F(ParameterValues, DisplayNeedsAnInstance) {
    const FFMixed answer =
        plugin().call(FF_GET_PARAMETER_DISPLAY, host::mixedUInt(parameterIndex("Mix")), nullptr);
    EXPECT_TRUE(host::isFailedPointer(answer));
}

} // namespace
