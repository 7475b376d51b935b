// The parameter model of the plug-in instance: declarations, clamping and display texts.
// No GL context exists in this process, so any GL call the shell made here would crash it.
#include "effects/posterize/posterize_info.h"
#include "plugin/fx_plugin.h"
#include "plugin/fx_plugin_factory.h"
#include "plugin/param_list.h"
#include "tests/plugin/probe_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace shelltest {
namespace {

// Used as the create function of the records below; each call bumps probe().created, which lets
// tests count how many effects an instance made.
fx::Effect* createProbeEffect() {
    return new ProbeEffect();
}

// Longer than the display format may be, so the shown text uses only its first 47 characters:
// "%.3f" at 0.5 turns into "0.500 and a unit text that goes on well beyond t".
const char* const kLongFormat = "%.3f and a unit text that goes on well beyond the format limit";

// Field order as the tests read it: name, kind, default, group, option names, range text. Each row
// exercises one range-text case; the Long Format range stays null here and is filled in by
// tableParams.
const fx::ParamDesc kTableParams[] = {
    {"Levels", fx::kParamStandard, 1.0f, "Look", nullptr, "2|5|%.0f"},
    {"Offset", fx::kParamStandard, 0.4f, "Look", nullptr, "0|12|%.1f px"},
    {"Shift", fx::kParamStandard, 0.5f, "", nullptr, "-50|50|%.0f"},
    {"Plain", fx::kParamStandard, 0.5f, nullptr, nullptr, nullptr},
    {"Only Min", fx::kParamStandard, 0.5f, nullptr, nullptr, "7"},
    {"Garbage", fx::kParamStandard, 0.5f, nullptr, nullptr, "abc|def|%.0f"},
    {"No Format", fx::kParamStandard, 0.5f, nullptr, nullptr, "0|10"},
    {"Text Format", fx::kParamStandard, 0.5f, nullptr, nullptr, "0|10|%s"},
    {"Long Format", fx::kParamStandard, 0.5f, nullptr, nullptr, nullptr},
    {"Six", fx::kParamOption, 2.0f, "Look", "a|b|c|d|e|f", nullptr},
    {"Toggle", fx::kParamToggle, 0.7f, nullptr, nullptr, nullptr},
    {"Toggle Off", fx::kParamToggle, 0.5f, nullptr, nullptr, nullptr},
    {"Flash", fx::kParamEvent, 0.0f, nullptr, nullptr, nullptr},
    {"Loud", fx::kParamStandard, 1.5f, nullptr, nullptr, nullptr},
    {"Literal", fx::kParamStandard, 0.5f, nullptr, nullptr, "0|1|n/a"},
    {"Double", fx::kParamStandard, 0.5f, nullptr, nullptr, "0|10|%.1lf"},
    {"Long Double", fx::kParamStandard, 0.5f, nullptr, nullptr, "0|10|%Lf"},
    {"Two Numbers", fx::kParamStandard, 0.5f, nullptr, nullptr, "0|10|%.1f..%.1f"},
};
// Must follow the row order of kTableParams. kTableCount is also the host index of the Mix
// parameter that the plug-in places right after the record's own parameters.
enum : FFUInt32 {
    kLevels,
    kOffset,
    kShift,
    kPlain,
    kOnlyMin,
    kGarbage,
    kNoFormat,
    kTextFormat,
    // The trailing underscore keeps the name apart from the kLongFormat string constant.
    kLongFormat_,
    kSix,
    kToggle,
    kToggleOff,
    kFlash,
    kLoud,
    kLiteral,
    kDouble,
    kLongDouble,
    kTwoNumbers,
    kTableCount
};

// The long-format entry points at a range assembled at start-up.
std::vector<fx::ParamDesc> tableParams() {
    // A copy, so that one row's range pointer can be replaced without touching the constant table.
    std::vector<fx::ParamDesc> params(std::begin(kTableParams), std::end(kTableParams));
    // Static, because the descriptor holds only the c_str pointer, and that must stay valid after
    // this function returns.
    static const std::string longRange = std::string("0|1|") + kLongFormat;
    params[kLongFormat_].range = longRange.c_str();
    return params;
}

// A process-long static, because tableInfo keeps a raw pointer into this vector's data.
const std::vector<fx::ParamDesc>& tableParamStorage() {
    static const std::vector<fx::ParamDesc> params = tableParams();
    return params;
}

// Built on first use, and that use calls tableParamStorage first, so the params pointer always
// points at a filled vector.
const fx::EffectInfo& tableInfo() {
    static const fx::EffectInfo info = {
        "Tbl1",      "Table",          "table", "", 0, tableParamStorage().data(),
        kTableCount, createProbeEffect};
    return info;
}

// The probe's one parameter plus the UsesSubject flag; the plug-in then lays out Amount 0, Mix 1,
// Person 2, Edge Soft 3.
const fx::EffectInfo kSubjectInfo = {
    "Sub1", "Subject", "subject", "", fx::UsesSubject, kProbeInfo.params, 1, createProbeEffect};

class ParamModel : public ::testing::Test {
protected:
    // Clears the shared counters, so expectations such as created == 1 count only what this test
    // did.
    void SetUp() override { resetProbe(); }
};

TEST_F(ParamModel, DisplayTextsFollowTheRangeText) {
    FxPlugin plugin(tableInfo());
    const FFUInt32 mix = kTableCount;
    struct Case {
        FFUInt32 index;
        float value;
        const char* shown;
    };
    // The number is min + value * (max - min) printed with the range's format: Offset 0 + 0.4 * 12
    // = 4.8 keeps its " px" suffix, and Shift -50 + 0.5 * 100 shows "0".
    const Case cases[] = {
        {mix, 1.0f, "100 %"},
        {mix, 0.5f, "50 %"},
        {kLevels, 0.25f, "3"}, // 2.75 without decimals
        {kOffset, 0.4f, "4.8 px"},
        {kShift, 0.5f, "0"},
        {kPlain, 0.5f, "0.50"},
        {kOnlyMin, 0.5f, "4.00"},    // min 7, max stays 1: (1 - 7) * 0.5 + 7
        {kGarbage, 0.25f, "0.25"},   // nothing parses: 0..1 and "%.2f"
        {kNoFormat, 0.5f, "5.00"},   // both numbers, no second bar: "%.2f"
        {kTextFormat, 0.5f, "5.00"}, // a format that would read a string is not used
        {kLongFormat_, 0.5f,
         "0.500 and a unit text that goes on well beyond t"}, // format cut at 47
        {kLiteral, 0.5f, "n/a"},     // no conversion: printf ignores the number
        {kDouble, 0.5f, "5.0"},      // "l" before f changes nothing in printf
        {kLongDouble, 0.5f, "5.00"}, // "L" would read a long double that is not there
        {kTwoNumbers, 0.5f, "5.00"}, // a second number would be read from nowhere
        {kSix, 2.4f, "2.40"},
        {kToggle, 1.0f, "1.00"},
        {kFlash, 0.0f, "0.00"},
    };
    // Each value is stored first, so the text shown reflects the stored value; an option such as
    // Six at 2.4 is shown as a plain number, not as an option name.
    for (const Case& c : cases) {
        ASSERT_EQ(plugin.SetFloatParameter(c.index, c.value), FF_SUCCESS);
        EXPECT_STREQ(plugin.GetParameterDisplay(c.index), c.shown) << "index " << c.index;
    }
    // An index past the end gives an empty text rather than a null pointer.
    EXPECT_STREQ(plugin.GetParameterDisplay(kTableCount + 1), "") << "one past the last";
    EXPECT_STREQ(plugin.GetParameterDisplay(0xFFFFFFFFu), "");
}

TEST_F(ParamModel, PosterizeDefaultsShowAsDesigned) {
    FxPlugin plugin(posterize::kPosterizeInfo);
    // Eight values, with Mix last at index 7; Posterize has no subject flag, so the plug-in adds
    // no Person or Edge Soft (indices -1).
    const char* const expected[] = {"0.00", "5", "0", "30 %", "4.8 px", "40 %", "70 %", "100 %"};
    ASSERT_EQ(plugin.GetNumParams(), 8u);
    for (FFUInt32 i = 0; i < 8; ++i) {
        EXPECT_STREQ(plugin.GetParameterDisplay(i), expected[i]) << "index " << i;
    }
    EXPECT_EQ(plugin.mixIndex(), 7);
    EXPECT_EQ(plugin.personIndex(), -1);
    EXPECT_EQ(plugin.edgeSoftIndex(), -1);
}

TEST_F(ParamModel, ValuesAreClampedPerKind) {
    FxPlugin plugin(tableInfo());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        FFUInt32 index;
        float value;
        FFResult result;
        float stored;
    };
    // Standard values clamp to 0..1, options to 0..element count - 1 (six names give 5), toggles
    // to 1. The Flash event keeps 0.3 as given. NaN and infinities fail and leave the stored value
    // unchanged.
    const Case cases[] = {
        {kPlain, 1.5f, FF_SUCCESS, 1.0f},   {kPlain, -3.0f, FF_SUCCESS, 0.0f},
        {kPlain, 0.25f, FF_SUCCESS, 0.25f}, {kPlain, nan, FF_FAIL, 0.25f}, // the old value stays
        {kPlain, inf, FF_FAIL, 0.25f},      {kPlain, -inf, FF_FAIL, 0.25f},
        {kSix, 7.0f, FF_SUCCESS, 5.0f},     {kSix, 2.4f, FF_SUCCESS, 2.4f}, // not rounded
        {kSix, -1.0f, FF_SUCCESS, 0.0f},    {kToggle, 2.0f, FF_SUCCESS, 1.0f},
        {kFlash, 0.3f, FF_SUCCESS, 0.3f},   {kTableCount, 7.0f, FF_SUCCESS, 1.0f}, // "Mix"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin.SetFloatParameter(c.index, c.value), c.result) << "index " << c.index;
        EXPECT_EQ(plugin.GetFloatParameter(c.index), c.stored) << "index " << c.index;
    }
    // An unknown index makes setting fail and makes reading return 0.
    EXPECT_EQ(plugin.SetFloatParameter(kTableCount + 1, 0.5f), FF_FAIL);
    EXPECT_EQ(plugin.GetFloatParameter(kTableCount + 1), 0.0f);
    // The plug-in declares no text parameters, so text calls fail or return an empty string.
    EXPECT_EQ(plugin.SetTextParameter(kPlain, "0.5"), FF_FAIL) << "no text parameters";
    EXPECT_STREQ(plugin.GetTextParameter(kPlain), "");
}

TEST_F(ParamModel, DeclarationsFollowTheKinds) {
    FxPlugin plugin(tableInfo());
    // The record's own parameters plus one for Mix.
    ASSERT_EQ(plugin.GetNumParams(), kTableCount + 1u);
    EXPECT_EQ(plugin.GetParamType(kLevels), FF_TYPE_STANDARD);
    EXPECT_EQ(plugin.GetParamType(kSix), FF_TYPE_OPTION);
    EXPECT_EQ(plugin.GetParamType(kToggle), FF_TYPE_BOOLEAN);
    EXPECT_EQ(plugin.GetParamType(kFlash), FF_TYPE_EVENT);
    EXPECT_STREQ(plugin.GetParamName(kTableCount), "Mix");

    float value = 0.0f;
    // The default is reported exactly as declared, even when it lies outside 0..1, and the stored
    // value starts out equal to it.
    ASSERT_TRUE(plugin.GetParamDefault(kLoud, value));
    EXPECT_EQ(value, 1.5f) << "the declared default is the record's, unclamped";
    EXPECT_EQ(plugin.GetFloatParameter(kLoud), 1.5f) << "until the host pushes it";
    // Toggle defaults are reported as 0 or 1: 0.7 gives 1 and 0.5 gives 0.
    ASSERT_TRUE(plugin.GetParamDefault(kToggle, value));
    EXPECT_EQ(value, 1.0f);
    ASSERT_TRUE(plugin.GetParamDefault(kToggleOff, value));
    EXPECT_EQ(value, 0.0f) << "on only above 0.5";
    ASSERT_TRUE(plugin.GetParamDefault(kSix, value));
    EXPECT_EQ(value, 2.0f);

    // Each element's value is its position as a float, so Six's elements are 0 to 5.
    ASSERT_EQ(plugin.GetNumParamElements(kSix), 6u);
    for (FFUInt32 e = 0; e < 6; ++e) {
        EXPECT_EQ(std::string(plugin.GetParamElementName(kSix, e)),
                  std::string(1, static_cast<char>('a' + e)));
        ASSERT_TRUE(plugin.GetParamElementValue(kSix, e, value));
        EXPECT_EQ(value, static_cast<float>(e));
    }
    EXPECT_EQ(plugin.GetParamGroup(kLevels), "Look");
    EXPECT_EQ(plugin.GetParamGroup(kShift), "") << "an empty group is not set";
    EXPECT_EQ(plugin.GetParamGroup(kTableCount), "Mix");
    // Every standard parameter is declared 0..1 to the host, whatever its range text says.
    const RangeStruct range = plugin.GetParamRange(kLevels);
    EXPECT_EQ(range.min, 0.0f) << "the scale lives only in the display text";
    EXPECT_EQ(range.max, 1.0f);
    // The probe effect is declared with exactly one input.
    EXPECT_EQ(plugin.GetMinInputs(), 1);
    EXPECT_EQ(plugin.GetMaxInputs(), 1);
    EXPECT_EQ(probe().created, 1) << "the constructor makes the effect, once";
}

TEST_F(ParamModel, SubjectEffectsGetPersonAndEdgeSoft) {
    FxPlugin plugin(kSubjectInfo);
    ASSERT_EQ(plugin.GetNumParams(), 4u);
    EXPECT_EQ(plugin.mixIndex(), 1);
    EXPECT_EQ(plugin.personIndex(), 2);
    EXPECT_EQ(plugin.edgeSoftIndex(), 3);
    EXPECT_STREQ(plugin.GetParamName(2), "Person");
    EXPECT_EQ(plugin.GetParamType(2), FF_TYPE_OPTION);
    EXPECT_EQ(plugin.GetParamGroup(2), "Person");
    ASSERT_EQ(plugin.GetNumParamElements(2), 4u);
    EXPECT_STREQ(plugin.GetParamElementName(2, 3), "Whole Frame");
    EXPECT_STREQ(plugin.GetParamName(3), "Edge Soft");
    EXPECT_EQ(plugin.GetParamGroup(3), "Person");
    EXPECT_STREQ(plugin.GetParameterDisplay(3), "25 %");
    // Person has four elements, so 9 clamps to 3.
    EXPECT_EQ(plugin.SetFloatParameter(2, 9.0f), FF_SUCCESS);
    EXPECT_EQ(plugin.GetFloatParameter(2), 3.0f);
}

// Parameters a record declares after the shell's: a host stores parameter sets by index, so the
// effect's own parameters and the shell's keep the indices they had without them.
TEST_F(ParamModel, TrailingParametersFollowTheShellsAndMoveNoIndex) {
    const fx::ParamDesc trailing[] = {
        {"Timing", fx::kParamOption, 0.0f, "Look", "Live|Delay Picture", nullptr},
        {"After", fx::kParamStandard, 0.3f, nullptr, nullptr, nullptr},
    };
    struct Case {
        uint32_t flags;
        int32_t timingParam;
        FFUInt32 firstTrailing; // host index of the first trailing parameter
        int32_t timing;         // expected timingIndex()
    };
    // timingParam counts within the trailing list, so 0 names host index 4 and 1 names 5 when
    // Person and Edge Soft are present. Without the subject flag the trailing parameters start
    // right after Mix, at 2.
    const Case cases[] = {
        {fx::UsesSubject, 0, 4, 4}, // effect, Mix, Person, Edge Soft, then the trailing ones
        {fx::UsesSubject, 1, 4, 5},
        {fx::UsesSubject, -1, 4, -1},
        {fx::UsesSubject, 2, 4, -1}, // an index beyond the table names no parameter
        {0, 0, 2, 2},                // effect, Mix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "flags " << c.flags << ", timingParam " << c.timingParam);
        // A fresh copy for each row, so every case changes only flags, trailing list and timing.
        fx::EffectInfo info = kSubjectInfo;
        info.flags = c.flags;
        info.trailingParams = trailing;
        info.trailingParamCount = 2;
        info.timingParam = c.timingParam;
        FxPlugin plugin(info);
        // The host sees the shell's parameters followed by exactly the two trailing ones.
        ASSERT_EQ(plugin.GetNumParams(), c.firstTrailing + 2);
        EXPECT_STREQ(plugin.GetParamName(0), kProbeInfo.params[0].name);
        EXPECT_EQ(plugin.mixIndex(), 1);
        const bool subject = (c.flags & fx::UsesSubject) != 0;
        EXPECT_EQ(plugin.personIndex(), subject ? 2 : -1);
        EXPECT_EQ(plugin.edgeSoftIndex(), subject ? 3 : -1);
        EXPECT_EQ(plugin.timingIndex(), c.timing);
        EXPECT_STREQ(plugin.GetParamName(c.firstTrailing), "Timing");
        EXPECT_EQ(plugin.GetParamType(c.firstTrailing), FF_TYPE_OPTION);
        ASSERT_EQ(plugin.GetNumParamElements(c.firstTrailing), 2u);
        EXPECT_STREQ(plugin.GetParamElementName(c.firstTrailing, 1), "Delay Picture");
        // Trailing parameters start at their declared defaults: the first option for Timing and
        // 0.3 for After.
        EXPECT_EQ(plugin.GetFloatParameter(c.firstTrailing), 0.0f);
        EXPECT_STREQ(plugin.GetParamName(c.firstTrailing + 1), "After");
        EXPECT_FLOAT_EQ(plugin.GetFloatParameter(c.firstTrailing + 1), 0.3f);
    }
}

TEST_F(ParamModel, OptionTextsSplitAtEveryBar) {
    struct Case {
        const char* options;
        std::vector<std::string> names;
    };
    // Every bar ends one name, so n bars give n + 1 names, empty ones included; a null or empty
    // text gives one empty name.
    const Case cases[] = {
        {"a||b|", {"a", "", "b", ""}},
        {nullptr, {""}},
        {"", {""}},
        {"|", {"", ""}},
        {"Riso Red/Blue|Pop Art", {"Riso Red/Blue", "Pop Art"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::splitOptions(c.options), c.names) << (c.options ? c.options : "(null)");
    }
    // An option with no names still has one element, so its only value is 0.
    const fx::ParamDesc empty[] = {{"Empty", fx::kParamOption, 0.0f, nullptr, nullptr, nullptr}};
    const fx::EffectInfo info = {"Emp1", "Empty", "", "", 0, empty, 1, createProbeEffect};
    FxPlugin plugin(info);
    EXPECT_EQ(plugin.GetNumParamElements(0), 1u);
    // With a single element, any value clamps to 0.
    EXPECT_EQ(plugin.SetFloatParameter(0, 3.0f), FF_SUCCESS);
    EXPECT_EQ(plugin.GetFloatParameter(0), 0.0f);
}

TEST_F(ParamModel, BeatInfoIsValidated) {
    FxPlugin plugin(kProbeInfo);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float bpm;
        float phase;
        float storedBpm;
        float storedPhase;
    };
    // Each row starts from the previous row's state. Phases of a million and more are ignored.
    const Case cases[] = {
        {128.0f, 0.5f, 128.0f, 0.5f},   {0.0f, 2.75f, 128.0f, 0.75f},
        {1000.0f, 0.5f, 128.0f, 0.5f},  {-5.0f, nan, 128.0f, 0.5f},
        {nan, 2.0e6f, 128.0f, 0.5f},    {inf, -0.25f, 128.0f, 0.75f},
        {999.0f, -inf, 999.0f, 0.75f},  {90.0f, 8388608.5f, 90.0f, 0.75f},
        {90.0f, -1.0e-9f, 90.0f, 0.0f}, {90.0f, 999999.0f, 90.0f, 0.0f},
    };
    // A new instance starts at 120 BPM and phase 0.
    EXPECT_EQ(plugin.tempo(), 120.0f);
    EXPECT_EQ(plugin.phase(), 0.0f);
    // Some rows traced: BPM 0 and 1000 are ignored while 999 is kept; phase 2.75 becomes 0.75 and
    // -0.25 becomes 0.75; -1e-9 is stored as 0 instead of a value next to 1; 999999 leaves 0.
    for (const Case& c : cases) {
        plugin.SetBeatInfo(c.bpm, c.phase);
        EXPECT_EQ(plugin.tempo(), c.storedBpm) << c.bpm << ", " << c.phase;
        EXPECT_EQ(plugin.phase(), c.storedPhase) << c.bpm << ", " << c.phase;
    }
}

TEST_F(ParamModel, NoGLWorkBeforeInitGL) {
    {
        FxPlugin plugin(kProbeInfo);
        FFGLTextureStruct texture = {8, 8, 8, 8, 1};
        FFGLTextureStruct* inputs[] = {&texture};
        ProcessOpenGLStruct frame = {1, inputs, 0};
        // Without InitGL the frame is refused and the effect never renders.
        EXPECT_EQ(plugin.ProcessOpenGL(&frame), FF_FAIL);
        // DeInitGL without a prior InitGL still succeeds, and calling it again succeeds too.
        EXPECT_EQ(plugin.DeInitGL(), FF_SUCCESS);
        EXPECT_EQ(plugin.DeInitGL(), FF_SUCCESS);
        EXPECT_TRUE(probe().frames.empty());
    }
    // After the two DeInitGL calls and the instance's destruction, the probe has counted exactly
    // two effect deinitGL calls.
    EXPECT_EQ(probe().deinitGL, 2);
    EXPECT_EQ(probe().destroyed, 1) << "the instance owns its effect";
}

// A create function that throws bad_alloc, to see what the factory does with an exception.
const fx::EffectInfo kThrowingInfo = {
    "Thr1", "Throws", "", "", 0, nullptr, 0, []() -> fx::Effect* { throw std::bad_alloc(); }};

TEST_F(ParamModel, FactoryLetsConstructorExceptionsPass) {
    CFFGLPlugin* instance = nullptr;
    // The exception leaves the factory unchanged, and the out pointer keeps its null.
    EXPECT_THROW(createFxPlugin<kThrowingInfo>(&instance), std::bad_alloc);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(createFxPlugin<kProbeInfo>(&instance), FF_SUCCESS);
    ASSERT_NE(instance, nullptr);
    // Deleting through the base pointer also destroys the instance's effect.
    delete instance;
    EXPECT_EQ(probe().destroyed, 1);
    // Without an out pointer the factory reports failure.
    EXPECT_EQ(createFxPlugin<kProbeInfo>(nullptr), FF_FAIL);
}

} // namespace
} // namespace shelltest
