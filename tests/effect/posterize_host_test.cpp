// Qor FX Posterize as a host sees it, against the literal values it is specified with: its info
// records, its parameters in order with their defaults, groups and palettes, the display texts
// of set values, and pictures that are its own (a print, alpha kept, grain-free frames steady).
// The rules every library keeps are the host-interface conformance suite's (tests/host).
#include "tests/support/host_instances.h"
#include "tests/support/host_pictures.h"
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace posterize {
namespace {

using hosttest::differingPixels;
using hosttest::parameterIndex;
using hosttest::plugin;
using hosttest::premultipliedCard;

// The ID is compared as four bytes and the name as sixteen, the fixed widths of the info record's
// fields, so neither check depends on a terminator.
TEST(PosterizeDeclarations, InfoRecordsNameThePosterizeEffect) {
    const PluginInfoStruct* info = plugin().info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "Qz7r");
    // The name fills the 16-byte field exactly: no terminator inside it.
    EXPECT_EQ(std::string(info->PluginName, 16), "Qor FX Posterize");
    const PluginExtendedInfoStruct* extended = plugin().extendedInfo();
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);
    ASSERT_NE(extended->Description, nullptr);
    const std::string description = extended->Description;
    const std::string lead =
        "Screen-print posterize: five ink colours, misregistered dark plate, grain (";
    // Only the fixed lead and the closing parenthesis are checked, which leaves the text between
    // them free to change.
    EXPECT_EQ(description.substr(0, lead.size()), lead) << description;
    EXPECT_EQ(description.back(), ')') << description;
}

// One expected row: the name and group compare as text against host::ParameterInfo, and the type
// and default compare exactly.
struct ExpectedParameter {
    const char* name;
    FFUInt32 type;
    float defaultValue;
    const char* group;
};

// Row i is checked against parameter index i, so inserting a parameter shifts every later row. The
// first seven rows sit in the Look group; Mix is alone in its own group.
const ExpectedParameter kParameters[] = {
    {"Inks", FF_TYPE_OPTION, 0.0f, "Look"},          {"Levels", FF_TYPE_STANDARD, 1.0f, "Look"},
    {"Balance", FF_TYPE_STANDARD, 0.5f, "Look"},     {"Smooth", FF_TYPE_STANDARD, 0.3f, "Look"},
    {"Misregister", FF_TYPE_STANDARD, 0.4f, "Look"}, {"Grain", FF_TYPE_STANDARD, 0.4f, "Look"},
    {"Scanlines", FF_TYPE_STANDARD, 0.7f, "Look"},   {"Mix", FF_TYPE_STANDARD, 1.0f, "Mix"},
};

TEST(PosterizeDeclarations, DeclaresTheEightParametersInOrder) {
    // The count is asserted first, so the loop never asks for an index the library does not
    // declare.
    ASSERT_EQ(plugin().parameterCount(), std::size(kParameters));
    for (FFUInt32 i = 0; i < std::size(kParameters); ++i) {
        const ExpectedParameter& expected = kParameters[i];
        const host::ParameterInfo p = plugin().parameter(i);
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(p.name, expected.name);
        EXPECT_EQ(p.type, expected.type);
        // Defaults travel as float bits: compare exactly.
        EXPECT_EQ(p.defaultValue, expected.defaultValue);
        EXPECT_EQ(p.group, expected.group);
    }
}

TEST(PosterizeDeclarations, InksOffersSixNamedPalettes) {
    const std::vector<std::string> names = {"Riso Red/Blue", "Pop Art", "Mono Blue",
                                            "Sunset",        "Mint",    "Neon"};
    const FFUInt32 inks = parameterIndex("Inks");
    // Element e must carry names[e]: the option value the host sends selects the palette by this
    // position.
    ASSERT_EQ(plugin().elementCount(inks), names.size());
    for (FFUInt32 e = 0; e < names.size(); ++e) {
        EXPECT_EQ(plugin().elementName(inks, e), names[e]) << "element " << e;
    }
}

// Instances of the posterize; it has nothing to say while nothing goes wrong.
class PosterizeInstance : public hosttest::InstanceTest {
protected:
    // Every line the host log gathered during the test counts as a failure, so each test here also
    // proves the instance logged nothing. The base TearDown runs afterwards.
    void TearDown() override {
        for (const host::LogLine& line : host::HostLog::lines()) {
            ADD_FAILURE() << "unexpected log line: " << line.text;
        }
        InstanceTest::TearDown();
    }
};

// The values checked here are the defaults pushed at instantiation. Display texts are scaled:
// Levels 1.0 shows 5 levels, Balance 0.5 shows 0, and Misregister 0.4 shows 4.8 px, that is 0.4 of
// the 12 px shown at 1.0.
TEST_F(PosterizeInstance, DefaultsShowTheirScaledTexts) {
    host::PluginInstance& fx = instantiate(64, 36);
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
        EXPECT_EQ(fx.parameter(index), c.value) << c.name;
        EXPECT_EQ(fx.parameterDisplay(index), c.display) << c.name;
    }
}

TEST_F(PosterizeInstance, SetValuesAreClampedAndShown) {
    host::PluginInstance& fx = instantiate(64, 36);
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
        // Out-of-range values still answer FF_SUCCESS; only the stored value shows the clamp.
        EXPECT_EQ(fx.setParameter(index, c.sent), FF_SUCCESS);
        EXPECT_EQ(fx.parameter(index), c.stored);
        EXPECT_EQ(fx.parameterDisplay(index), c.display);
    }
}

// Setting Levels on one instance leaves the other instance's display at its default of 5, and
// element names can be asked for with a given instance's id.
TEST_F(PosterizeInstance, InstancesShowTheirOwnValues) {
    host::PluginInstance& one = instantiate(64, 36);
    host::PluginInstance& other = instantiate(32, 32);
    const FFUInt32 levels = parameterIndex("Levels");
    ASSERT_EQ(one.setParameter(levels, 0.25f), FF_SUCCESS);
    EXPECT_EQ(other.parameterDisplay(levels), "5");
    EXPECT_EQ(one.parameterDisplay(levels), "3");
    EXPECT_EQ(plugin().elementName(parameterIndex("Inks"), 3, other.id()), "Sunset");
}

TEST_F(PosterizeInstance, PrintDrawsEveryPixelAndKeepsAlpha) {
    const host::Image card = premultipliedCard(160, 90);
    host::PluginInstance& fx = instantiate(card.width, card.height);
    const host::InputTexture& in = input(card, card.width, card.height);
    // The framebuffer is cleared to transparent black first, so a pixel the effect skipped would
    // keep alpha 0 and be counted below.
    fx.framebuffer().clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(fx.process(in), FF_SUCCESS);
    const host::Image out = fx.readOutput();
    // The print differs from the photo almost everywhere; alpha passes through untouched.
    EXPECT_GT(differingPixels(out, card), out.rgba.size() / 4 / 2);
    size_t alphaChanged = 0;
    // Alpha is the fourth float of each RGBA group; it is compared exactly against the card's
    // alpha.
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        alphaChanged += out.rgba[i + 3] != card.rgba[i + 3];
    }
    EXPECT_EQ(alphaChanged, 0u);
}

// Three instances of different sizes and settings read the same 128 x 128 input texture, which
// holds a 120 x 68 card.
TEST_F(PosterizeInstance, InstancesRunSideBySideWithoutDisturbingEachOther) {
    // Grain off: a still input then gives the same picture every frame.
    const host::Image card = host::makeTestCard(120, 68);
    const host::InputTexture& in = input(card, 128, 128);
    struct Setting {
        int width;
        int height;
        float inks;
        float levels;
    };
    const Setting settings[] = {{120, 68, 0.0f, 1.0f}, {60, 34, 1.0f, 0.2f}, {200, 90, 5.0f, 0.6f}};
    std::vector<host::PluginInstance*> fx;
    for (const Setting& s : settings) {
        fx.push_back(&instantiate(s.width, s.height));
        ASSERT_EQ(fx.back()->setParameter(parameterIndex("Grain"), 0.0f), FF_SUCCESS);
        ASSERT_EQ(fx.back()->setParameter(parameterIndex("Inks"), s.inks), FF_SUCCESS);
        ASSERT_EQ(fx.back()->setParameter(parameterIndex("Levels"), s.levels), FF_SUCCESS);
    }
    // Each alone first, then all interleaved over several frames.
    std::vector<host::Image> alone;
    // Each instance's output from its first solo frame becomes the reference that the interleaved
    // frames must match exactly.
    for (host::PluginInstance* instance : fx) {
        ASSERT_EQ(instance->process(in), FF_SUCCESS);
        alone.push_back(instance->readOutput());
    }
    // Three rounds run in which all instances process one after another; after them, only the last
    // output of each instance is compared.
    for (int frame = 0; frame < 3; ++frame) {
        for (size_t i = 0; i < fx.size(); ++i) {
            ASSERT_EQ(fx[i]->process(in), FF_SUCCESS);
        }
    }
    for (size_t i = 0; i < fx.size(); ++i) {
        EXPECT_EQ(differingPixels(fx[i]->readOutput(), alone[i]), 0u) << "instance " << i;
    }
    // Destroying one leaves the others working.
    ASSERT_EQ(fx[1]->deinstantiate(), FF_SUCCESS);
    ASSERT_EQ(fx[0]->process(in), FF_SUCCESS);
    ASSERT_EQ(fx[2]->process(in), FF_SUCCESS);
    EXPECT_EQ(differingPixels(fx[2]->readOutput(), alone[2]), 0u);
}

} // namespace
} // namespace posterize
