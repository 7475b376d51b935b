// What a host reads before it instantiates anything: the info records, the capabilities and the
// parameter declarations, all from the prototype through plugMain. Every answer is checked
// against the rules of the interface and against what the library itself declares, so the same
// tests hold for any library.
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

using hosttest::plugin;

// Text a host can show: not empty, printable ASCII only.
bool isShowable(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

TEST(PluginMetadata, InfoRecordIsAnFfgl21Effect) {
    const PluginInfoStruct* info = plugin().info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_TRUE(isShowable(std::string(info->PluginUniqueID, 4)))
        << "the identifier is four characters";
    EXPECT_TRUE(isShowable(hosttest::pluginName()));
    EXPECT_EQ(info->PluginType, FF_EFFECT);
    // Code 0 answers static data: the same record every time.
    EXPECT_EQ(plugin().info(), info);
}

TEST(PluginMetadata, ExtendedInfoHasDescriptionAndAbout) {
    const PluginExtendedInfoStruct* info = plugin().extendedInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->Description, nullptr);
    EXPECT_TRUE(isShowable(info->Description));
    ASSERT_NE(info->About, nullptr);
    EXPECT_TRUE(isShowable(info->About));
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

TEST(PluginMetadata, EachParameterAnswersConsistentlyWithItsDeclaration) {
    const FFUInt32 count = plugin().parameterCount();
    ASSERT_NE(count, FF_FAIL);
    ASSERT_GT(count, 0u);
    std::set<std::string> names;
    for (FFUInt32 i = 0; i < count; ++i) {
        const host::ParameterInfo p = plugin().parameter(i);
        SCOPED_TRACE("parameter " + std::to_string(i) + " " + p.name);
        // Hosts save settings under the name: one of a kind, and short enough to read whole.
        const FFMixed answer = plugin().call(FF_GET_PARAMETER_NAME, host::mixedUInt(i));
        ASSERT_FALSE(host::isFailedPointer(answer));
        EXPECT_LT(std::strlen(static_cast<const char*>(answer.PointerValue)), 16u);
        EXPECT_TRUE(isShowable(p.name));
        EXPECT_TRUE(names.insert(p.name).second) << "declared twice";
        EXPECT_EQ(p.usage, FF_USAGE_STANDARD);
        // No range is declared: the scale lives only in the display texts.
        EXPECT_EQ(p.range.min, 0.0f);
        EXPECT_EQ(p.range.max, 1.0f);
        switch (p.type) {
        case FF_TYPE_OPTION: {
            // Elements as counted, each named and valued by its index; none past the count.
            ASSERT_GT(p.elementNames.size(), 0u);
            ASSERT_EQ(p.elementNames.size(), plugin().elementCount(i));
            for (FFUInt32 e = 0; e < p.elementNames.size(); ++e) {
                EXPECT_TRUE(isShowable(p.elementNames[e])) << "element " << e;
                EXPECT_EQ(p.elementValues[e], float(e)) << "element " << e;
            }
            const auto past = FFUInt32(p.elementNames.size());
            EXPECT_EQ(plugin().elementName(i, past), std::nullopt);
            EXPECT_EQ(plugin().elementValueBits(i, past), FF_FAIL);
            EXPECT_GE(p.defaultValue, 0.0f);
            EXPECT_LE(p.defaultValue, float(past - 1));
            EXPECT_EQ(p.defaultValue, std::floor(p.defaultValue)) << "an element's index";
            break;
        }
        case FF_TYPE_BOOLEAN:
        case FF_TYPE_EVENT:
            EXPECT_TRUE(p.defaultValue == 0.0f || p.defaultValue == 1.0f) << p.defaultValue;
            break;
        case FF_TYPE_STANDARD:
        case FF_TYPE_RED:
        case FF_TYPE_GREEN:
        case FF_TYPE_BLUE:
            EXPECT_GE(p.defaultValue, 0.0f);
            EXPECT_LE(p.defaultValue, 1.0f);
            break;
        default:
            ADD_FAILURE() << "type " << p.type << " is none the shell declares";
        }
        if (p.type != FF_TYPE_OPTION) {
            EXPECT_TRUE(p.elementNames.empty());
        }
    }
    // The shell's own parameter, in every library.
    EXPECT_EQ(names.count("Mix"), 1u);
}

TEST(PluginMetadata, UnknownParameterIndicesAnswerFailure) {
    const FFUInt32 count = plugin().parameterCount();
    for (const FFUInt32 index : {count, count + 100, 0x7FFFFFFFu, FF_FAIL}) {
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
    for (FFUInt32 i = 0; i < plugin().parameterCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plugin().callUInt(FF_GET_PRAMETER_VISIBILITY, host::mixedUInt(i)), FF_TRUE);
        EXPECT_EQ(plugin().callUInt(FF_GET_NUM_ELEMENT_SEPARATORS, host::mixedUInt(i)), 0u);
        EXPECT_EQ(plugin().callUInt(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, host::mixedUInt(i)), 0u);
    }
    EXPECT_TRUE(host::isFailedPointer(plugin().call(FF_GET_PLUGIN_SHORT_NAME, host::mixedUInt(0))));
    // No thumbnail: the size query fails and reports 0 x 0.
    GetThumbnailStruct thumbnail{7, 7, nullptr};
    EXPECT_EQ(plugin().callUInt(FF_GET_THUMBNAIL, host::mixedPointer(&thumbnail)), FF_FAIL);
    EXPECT_EQ(thumbnail.width, 0u);
    EXPECT_EQ(thumbnail.height, 0u);
}

TEST(PluginMetadata, GroupQueryRespectsTheHostBuffer) {
    // The plug-in copies at most maxToWrite bytes and no terminator. "Mix" has a group in every
    // library (the shell's).
    const FFUInt32 mix = hosttest::parameterIndex("Mix");
    const std::string group = plugin().parameterGroup(mix).value_or("");
    ASSERT_GE(group.size(), 2u);
    char text[8];
    std::memset(text, '#', sizeof text);
    GetStringStruct query{};
    query.parameterNumber = mix;
    query.stringBuffer.address = text;
    query.stringBuffer.maxToWrite = 2;
    ASSERT_EQ(plugin().callUInt(FF_GET_PARAM_GROUP, host::mixedPointer(&query)), FF_SUCCESS);
    EXPECT_EQ(std::string(text, sizeof text), group.substr(0, 2) + "######");

    query.stringBuffer.maxToWrite = 0;
    EXPECT_EQ(plugin().callUInt(FF_GET_PARAM_GROUP, host::mixedPointer(&query)), FF_FAIL);
}

TEST(PluginMetadata, PrototypeQueriesSurviveDeinitialiseAndReinitialise) {
    // Hosts may rescan: code 2 drops the prototype, the next query or code 34 makes a new one.
    const FFUInt32 count = plugin().parameterCount();
    const std::optional<std::string> last = plugin().parameterName(count - 1);
    ASSERT_EQ(plugin().deinitialise(), FF_SUCCESS);
    EXPECT_EQ(plugin().parameterCount(), count);
    ASSERT_EQ(plugin().deinitialise(), FF_SUCCESS);
    ASSERT_EQ(plugin().initialise(), FF_SUCCESS);
    EXPECT_EQ(plugin().parameterName(count - 1), last);
}

} // namespace
