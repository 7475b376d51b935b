// What a host reads before it instantiates anything: the info records, the capabilities and the
// parameter declarations, all from the prototype through plugMain.
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using hosttest::plugin;

TEST(PluginMetadata, InfoRecordNamesThePosterizeEffect) {
    const PluginInfoStruct* info = plugin().info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "Qz7r");
    // The name fills the 16-byte field exactly: no terminator inside it.
    EXPECT_EQ(std::string(info->PluginName, 16), "Qor FX Posterize");
    EXPECT_EQ(info->PluginType, FF_EFFECT);
    // Code 0 answers static data: the same record every time.
    EXPECT_EQ(plugin().info(), info);
}

TEST(PluginMetadata, ExtendedInfoHasVersionAndDescription) {
    const PluginExtendedInfoStruct* info = plugin().extendedInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->PluginMajorVersion, 1u);
    EXPECT_EQ(info->PluginMinorVersion, 0u);
    ASSERT_NE(info->Description, nullptr);
    const std::string description = info->Description;
    const std::string lead =
        "Screen-print posterize: five ink colours, misregistered dark plate, grain (";
    EXPECT_EQ(description.substr(0, lead.size()), lead) << description;
    EXPECT_EQ(description.back(), ')') << description;
    ASSERT_NE(info->About, nullptr);
    EXPECT_GT(std::strlen(info->About), 0u);
    EXPECT_EQ(info->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(info->FreeFrameExtendedDataBlock, nullptr);
}

TEST(PluginMetadata, CapabilitiesDeclareOneInput) {
    struct Case {
        FFUInt32 capability;
        FFUInt32 answer;
    };
    const Case cases[] = {
        {FF_CAP_MINIMUM_INPUT_FRAMES, 1},
        {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
        {FF_CAP_SET_TIME, FF_TRUE}, // the base's default
        {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, FF_FALSE},
        // Capabilities of FFGL 1.x are gone: a 1.x host asking for processOpenGL (4) must not
        // take this for one of its plug-ins.
        {0, FF_FALSE},
        {1, FF_FALSE},
        {2, FF_FALSE},
        {3, FF_FALSE},
        {4, FF_FALSE},
        {15, FF_FALSE},
        {99, FF_FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin().capability(c.capability), c.answer) << "capability " << c.capability;
    }
}

struct ExpectedParameter {
    const char* name;
    FFUInt32 type;
    float defaultValue;
    const char* group;
};

const ExpectedParameter kParameters[] = {
    {"Inks", FF_TYPE_OPTION, 0.0f, "Look"},          {"Levels", FF_TYPE_STANDARD, 1.0f, "Look"},
    {"Balance", FF_TYPE_STANDARD, 0.5f, "Look"},     {"Smooth", FF_TYPE_STANDARD, 0.3f, "Look"},
    {"Misregister", FF_TYPE_STANDARD, 0.4f, "Look"}, {"Grain", FF_TYPE_STANDARD, 0.4f, "Look"},
    {"Scanlines", FF_TYPE_STANDARD, 0.7f, "Look"},   {"Mix", FF_TYPE_STANDARD, 1.0f, "Mix"},
};

TEST(PluginMetadata, DeclaresTheEightParametersInOrder) {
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
        EXPECT_EQ(p.usage, FF_USAGE_STANDARD);
        // No range is declared: the scale lives only in the display texts.
        EXPECT_EQ(p.range.min, 0.0f);
        EXPECT_EQ(p.range.max, 1.0f);
    }
}

TEST(PluginMetadata, InksOffersSixNamedPalettes) {
    const std::vector<std::string> names = {"Riso Red/Blue", "Pop Art", "Mono Blue",
                                            "Sunset",        "Mint",    "Neon"};
    const FFUInt32 inks = hosttest::parameterIndex("Inks");
    ASSERT_EQ(plugin().elementCount(inks), names.size());
    for (FFUInt32 e = 0; e < names.size(); ++e) {
        EXPECT_EQ(plugin().elementName(inks, e), names[e]) << "element " << e;
        EXPECT_EQ(host::floatFromBits(plugin().elementValueBits(inks, e)), float(e));
    }
    EXPECT_EQ(plugin().elementName(inks, FFUInt32(names.size())), std::nullopt);
    EXPECT_EQ(plugin().elementValueBits(inks, FFUInt32(names.size())), FF_FAIL);
}

TEST(PluginMetadata, UnknownParameterIndicesAnswerFailure) {
    for (const FFUInt32 index : {FFUInt32(std::size(kParameters)), 100u, 0x7FFFFFFFu, FF_FAIL}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(plugin().parameterName(index), std::nullopt);
        EXPECT_EQ(plugin().parameterType(index), FF_FAIL);
        EXPECT_EQ(plugin().parameterDefaultBits(index), FF_FAIL);
        EXPECT_EQ(plugin().parameterUsage(index), FF_FAIL);
        EXPECT_EQ(plugin().elementCount(index), FF_FAIL);
        EXPECT_EQ(plugin().elementName(index, 0), std::nullopt);
        EXPECT_EQ(plugin().elementValueBits(index, 0), FF_FAIL);
        const RangeStruct range = plugin().parameterRange(index);
        EXPECT_EQ(range.min, 0.0f);
        EXPECT_EQ(range.max, 1.0f);
        // An unknown parameter has no group: nothing is written.
        EXPECT_EQ(plugin().parameterGroup(index).value_or(""), "");
        EXPECT_EQ(plugin().callUInt(FF_GET_PRAMETER_VISIBILITY, host::mixedUInt(index)), FF_FAIL);
    }
}

TEST(PluginMetadata, OptionalQueriesAnswerTheirDefaults) {
    // What a host asks of every plug-in while building its parameter panel.
    const FFUInt32 levels = hosttest::parameterIndex("Levels");
    EXPECT_EQ(plugin().callUInt(FF_GET_PRAMETER_VISIBILITY, host::mixedUInt(levels)), FF_TRUE);
    EXPECT_EQ(plugin().callUInt(FF_GET_NUM_ELEMENT_SEPARATORS, host::mixedUInt(levels)), 0u);
    EXPECT_EQ(plugin().callUInt(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, host::mixedUInt(levels)), 0u);
    EXPECT_TRUE(host::isFailedPointer(plugin().call(FF_GET_PLUGIN_SHORT_NAME, host::mixedUInt(0))));
    // No thumbnail: the size query fails and reports 0 x 0.
    GetThumbnailStruct thumbnail{7, 7, nullptr};
    EXPECT_EQ(plugin().callUInt(FF_GET_THUMBNAIL, host::mixedPointer(&thumbnail)), FF_FAIL);
    EXPECT_EQ(thumbnail.width, 0u);
    EXPECT_EQ(thumbnail.height, 0u);
}

TEST(PluginMetadata, GroupQueryRespectsTheHostBuffer) {
    // The plug-in copies at most maxToWrite bytes and no terminator.
    char text[8];
    std::memset(text, '#', sizeof text);
    GetStringStruct query{};
    query.parameterNumber = hosttest::parameterIndex("Levels");
    query.stringBuffer.address = text;
    query.stringBuffer.maxToWrite = 2;
    ASSERT_EQ(plugin().callUInt(FF_GET_PARAM_GROUP, host::mixedPointer(&query)), FF_SUCCESS);
    EXPECT_EQ(std::string(text, sizeof text), "Lo######");

    query.stringBuffer.maxToWrite = 0;
    EXPECT_EQ(plugin().callUInt(FF_GET_PARAM_GROUP, host::mixedPointer(&query)), FF_FAIL);
}

TEST(PluginMetadata, NamesFitTheSixteenCharactersHostsRead) {
    for (FFUInt32 i = 0; i < plugin().parameterCount(); ++i) {
        const FFMixed answer = plugin().call(FF_GET_PARAMETER_NAME, host::mixedUInt(i));
        ASSERT_FALSE(host::isFailedPointer(answer));
        EXPECT_LT(std::strlen(static_cast<const char*>(answer.PointerValue)), 16u);
    }
}

TEST(PluginMetadata, PrototypeQueriesSurviveDeinitialiseAndReinitialise) {
    // Hosts may rescan: code 2 drops the prototype, the next query or code 34 makes a new one.
    ASSERT_EQ(plugin().deinitialise(), FF_SUCCESS);
    EXPECT_EQ(plugin().parameterCount(), std::size(kParameters));
    ASSERT_EQ(plugin().deinitialise(), FF_SUCCESS);
    ASSERT_EQ(plugin().initialise(), FF_SUCCESS);
    EXPECT_EQ(plugin().parameterName(7), "Mix");
}

} // namespace
