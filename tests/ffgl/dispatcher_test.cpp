// plugMain driven the way hosts drive it, with a GL-free test plug-in behind it.
#include "ffgl/gl_loader.h"
#include "ffgl/plug_main.h"
#include "ffgl/plugin_info.h"
#include "ffgl/thumbnail_info.h"
#include "tests/ffgl/test_plugin.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ffgltest {
namespace {

// State of the fake GL loader. SetUp resets both before each test, and one failure case sets
// gLoaderResult to false.
bool gLoaderResult = true;
int gLoaderCalls = 0;

// Installed through ffgl::setGLLoader in SetUp. It counts its calls, so tests can check that one
// instantiation loads GL exactly once.
bool fakeGLLoader() {
    ++gLoaderCalls;
    return gLoaderResult;
}

// Returns all 64 bits of the FFMixed result, so a test also sees the upper half; for example, an
// FF_FAIL answer must equal kFail in every bit, not just in the low word.
uint64_t bits(FFMixed value) {
    uint64_t raw = 0;
    std::memcpy(&raw, &value, sizeof(raw));
    return raw;
}

// For example, uintInput(2, 0xFFFFFFFF) builds the raw value 0xFFFFFFFF00000002, which lets a test
// check that the dispatcher reads only the low 32 bits.
FFMixed uintInput(FFUInt32 value, uint32_t upperGarbage = 0) {
    // Hosts leave the upper half of 32-bit inputs unspecified.
    const uint64_t raw = (uint64_t{upperGarbage} << 32) | value;
    FFMixed input;
    std::memcpy(&input, &raw, sizeof(input));
    return input;
}

FFMixed pointerInput(const void* pointer) {
    FFMixed input;
    // The const_cast is needed because the union's pointer member is a non-const void*.
    input.PointerValue = const_cast<void*>(pointer);
    return input;
}

// The default input is a zeroed 32-bit value with no instance, the form used by codes that the
// registration or the prototype answers.
uint64_t call(FFUInt32 code, FFMixed input = uintInput(0), void* instance = nullptr) {
    return bits(plugMain(code, input, instance));
}

// Overload for inputs that are struct pointers. A literal nullptr picks this overload, which is
// how the null-pointer tests pass a null struct.
uint64_t call(FFUInt32 code, const void* pointer, void* instance = nullptr) {
    return bits(plugMain(code, pointerInput(pointer), instance));
}

// Float parameter values and defaults travel as their IEEE bit pattern in the low 32 bits of the
// result.
FFUInt32 floatBits(float value) {
    return std::bit_cast<FFUInt32>(value);
}

// Reads a pointer result as a C string. It is only meaningful when the code answered a text
// pointer rather than FF_FAIL.
const char* text(uint64_t pointer) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(pointer));
}

// Comparing full results against kFail also fails a test when the upper half of the union is left
// stale.
constexpr uint64_t kFail = FF_FAIL; // upper half zero: the whole union is written
constexpr uint64_t kSuccess = FF_SUCCESS;

// Each test starts with a reset test plug-in record, the fake loader and a fresh registration.
// TearDown deinstantiates the instances that are left, deinitialises, and then checks that every
// plug-in object was deleted.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        resetTestPlugin();
        gLoaderResult = true;
        gLoaderCalls = 0;
        ffgl::setGLLoader(fakeGLLoader);
        // Constructing a CFFGLPluginInfo makes it the current registration. Tests that build their
        // own registration replace this one while theirs lives.
        registration_ = std::make_unique<CFFGLPluginInfo>(
            CreateInstance<TestPlugin>, "Tst1", "Test Plug-in", 2, 1, 1, 0, FF_EFFECT,
            "A plug-in for tests", "About the test plug-in");
    }

    void TearDown() override {
        for (void* instance : instances_) {
            call(FF_DEINSTANTIATE_GL, uintInput(0), instance);
        }
        // Deinitialise comes before the live count is checked, so the prototype has been deleted
        // by then too.
        call(FF_DEINITIALISE);
        EXPECT_EQ(record().live(), 0) << "every plug-in object was deleted";
        registration_.reset();
        ffgl::setGLLoader(nullptr);
    }

    // An instance made through code 18; deinstantiated in TearDown.
    TestPlugin* instantiate() {
        // Code 18 takes a viewport pointer and answers the new instance's address, or FF_FAIL.
        const FFGLViewportStruct viewport = {0, 0, 640, 360};
        const uint64_t result = call(FF_INSTANTIATE_GL, &viewport);
        EXPECT_NE(result, kFail);
        if (result == kFail) {
            return nullptr;
        }
        auto* instance = reinterpret_cast<TestPlugin*>(static_cast<uintptr_t>(result));
        instances_.push_back(instance);
        return instance;
    }

    // Used by tests that deinstantiate an instance themselves, so that TearDown does not
    // deinstantiate it a second time.
    void forget(TestPlugin* instance) { std::erase(instances_, instance); }

    std::unique_ptr<CFFGLPluginInfo> registration_;
    std::vector<void*> instances_;
};

// The name is stored zero-padded to 16 bytes. Code 0 is answered from the registration alone, so
// no plug-in object is constructed for it.
TEST_F(Dispatcher, InfoRecordCarriesTheRegistration) {
    const auto* info = reinterpret_cast<const PluginInfoStruct*>(call(FF_GET_INFO));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "Tst1");
    EXPECT_EQ(std::string(info->PluginName, 16), std::string("Test Plug-in\0\0\0\0", 16));
    EXPECT_EQ(info->PluginType, FF_EFFECT);
    EXPECT_EQ(record().constructed, 0) << "code 0 does not initialise";

    const auto* extended =
        reinterpret_cast<const PluginExtendedInfoStruct*>(call(FF_GET_EXTENDED_INFO));
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);
    EXPECT_STREQ(extended->Description, "A plug-in for tests");
    EXPECT_STREQ(extended->About, "About the test plug-in");
    EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

// Cases: a 16-character name fills the field with no terminator, short values are zero-padded,
// longer ones are cut to 4 and 16 bytes, and null values leave the fields all zero.
TEST_F(Dispatcher, NameAndIdFillTheirFieldsLikeStrncpy) {
    struct Case {
        const char* id;
        const char* name;
        std::string idField;
        std::string nameField;
    };
    const Case cases[] = {
        {"Qz7r", "Qor FX Posterize", "Qz7r", "Qor FX Posterize"}, // 16 characters: no terminator
        {"ab", "Short", std::string("ab\0\0", 4), std::string("Short\0\0\0\0\0\0\0\0\0\0\0", 16)},
        {"TooLong", "A name of twenty chr", "TooL", "A name of twenty"},
        {nullptr, nullptr, std::string(4, '\0'), std::string(16, '\0')},
    };
    for (const Case& c : cases) {
        // This registration lives only for one pass of the loop.
        CFFGLPluginInfo info(CreateInstance<TestPlugin>, c.id, c.name, 2, 1, 1, 0, FF_EFFECT,
                             nullptr, nullptr);
        const auto* record = reinterpret_cast<const PluginInfoStruct*>(call(FF_GET_INFO));
        // Pointer equality shows that code 0 answers the record owned by the newest registration.
        ASSERT_EQ(record, info.GetPluginInfo()) << "the last registration wins";
        EXPECT_EQ(std::string(record->PluginUniqueID, 4), c.idField);
        EXPECT_EQ(std::string(record->PluginName, 16), c.nameField);
        // Checks that copying the 16-byte name did not run into the next field.
        EXPECT_EQ(record->PluginType, FF_EFFECT) << "the field after the name is intact";
    }
    // After the loop ends, code 0 answers null: the fixture's earlier registration does not become
    // current again.
    EXPECT_EQ(call(FF_GET_INFO), 0u) << "a registration that went away is not current";
}

TEST_F(Dispatcher, ExtendedDataIsCopiedIntoTheRegistration) {
    unsigned char block[3] = {1, 2, 3};
    CFFGLPluginInfo info(CreateInstance<TestPlugin>, "Ext1", "Ext", 2, 1, 1, 0, FF_EFFECT, "d", "a",
                         sizeof(block), block);
    // The caller's block is changed after registration, yet the record still reads 1, so the block
    // was copied when the registration was made.
    block[0] = 9;
    const auto* extended =
        reinterpret_cast<const PluginExtendedInfoStruct*>(call(FF_GET_EXTENDED_INFO));
    ASSERT_EQ(extended->FreeFrameExtendedDataSize, 3u);
    EXPECT_EQ(static_cast<const unsigned char*>(extended->FreeFrameExtendedDataBlock)[0], 1);
}

TEST_F(Dispatcher, UnknownAndRemovedCodesFailWithTheWholeUnionWritten) {
    // Codes that the dispatcher does not handle. Each one is sent with a nonzero upper input half,
    // both without and with an instance, and must answer exactly kFail.
    const FFUInt32 codes[] = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 52, 100, 0xFFFFFFFFu};
    TestPlugin* instance = instantiate();
    for (FFUInt32 code : codes) {
        EXPECT_EQ(call(code, uintInput(0, 0xDEADBEEF)), kFail) << "code " << code;
        EXPECT_EQ(call(code, uintInput(0, 0xDEADBEEF), instance), kFail) << "code " << code;
    }
}

TEST_F(Dispatcher, ThirtyTwoBitInputsIgnoreTheUpperHalf) {
    // The parameter index is taken from the low 32 bits only, whatever the upper half holds.
    EXPECT_EQ(call(FF_GET_PARAMETER_TYPE, uintInput(kMode, 0xDEADBEEF)), FF_TYPE_OPTION);
    EXPECT_EQ(call(FF_GET_PARAMETER_TYPE, uintInput(kLabel, 0xFFFFFFFF)), FF_TYPE_TEXT);
    EXPECT_EQ(call(FF_GET_NUM_PARAMETERS, uintInput(0, 0x12345678)), uint64_t{kParamCount});
}

// All metadata comes from one prototype object that the first metadata code constructs; the
// record's constructed count stays at 1 through every query below.
TEST_F(Dispatcher, ParameterMetadataComesFromThePrototype) {
    EXPECT_EQ(call(FF_GET_NUM_PARAMETERS), uint64_t{kParamCount});
    EXPECT_EQ(record().constructed, 1) << "the first metadata code makes the prototype";
    EXPECT_STREQ(text(call(FF_GET_PARAMETER_NAME, uintInput(kAmount))), "Amount");
    EXPECT_STREQ(text(call(FF_GET_PARAMETER_NAME, uintInput(kFlag))), "Sixteen chars ok");

    // Float defaults travel as their bit pattern; the standard default was clamped to 1.
    EXPECT_EQ(call(FF_GET_PARAMETER_DEFAULT, uintInput(kAmount)), floatBits(1.0f));
    EXPECT_EQ(call(FF_GET_PARAMETER_DEFAULT, uintInput(kMode)), floatBits(2.0f));
    EXPECT_EQ(call(FF_GET_PARAMETER_DEFAULT, uintInput(kFlag)), floatBits(1.0f));
    EXPECT_STREQ(text(call(FF_GET_PARAMETER_DEFAULT, uintInput(kLabel))), "hello");
    EXPECT_STREQ(text(call(FF_GET_PARAMETER_DEFAULT, uintInput(kImage))), "/tmp/image.png");

    EXPECT_EQ(call(FF_GET_PARAMETER_TYPE, uintInput(kFlash)), FF_TYPE_EVENT);
    EXPECT_EQ(call(FF_GET_PARAMETER_TYPE, uintInput(kImage)), FF_TYPE_FILE);
    EXPECT_EQ(call(FF_GET_PARAMETER_USAGE, uintInput(kFlag)), FF_USAGE_STANDARD)
        << "the usage of booleans is initialised";
    // kMode has three elements; element 1 is named "B" with value 10, and its one separator sits
    // before element index 2.
    EXPECT_EQ(call(FF_GET_NUM_PARAMETER_ELEMENTS, uintInput(kMode)), 3u);
    EXPECT_EQ(call(FF_GET_NUM_PARAMETER_ELEMENTS, uintInput(kFlag)), 0u);

    const GetParameterElementNameStruct element = {kMode, 1};
    EXPECT_STREQ(text(call(FF_GET_PARAMETER_ELEMENT_NAME, &element)), "B");
    EXPECT_EQ(call(FF_GET_PARAMETER_ELEMENT_VALUE, &element), floatBits(10.0f));
    EXPECT_EQ(call(FF_GET_NUM_ELEMENT_SEPARATORS, uintInput(kMode)), 1u);
    const GetSeparatorElementIndexStruct separator = {kMode, 0};
    EXPECT_EQ(call(FF_GET_SEPARATOR_ELEMENT_INDEX, &separator), 2u);

    // The range is prefilled with 9.0, so the check proves that both bounds were written (-2 and
    // 2).
    GetRangeStruct range = {kAmount, {9.0f, 9.0f}};
    EXPECT_EQ(call(FF_GET_RANGE, &range), kSuccess);
    EXPECT_EQ(range.range.min, -2.0f);
    EXPECT_EQ(range.range.max, 2.0f);

    EXPECT_EQ(call(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, uintInput(kImage)), 2u);
    const GetFileParameterExtensionStruct extension = {kImage, 1};
    EXPECT_STREQ(text(call(FF_GET_FILE_PARAMETER_EXTENSION, &extension)), "jpg");
    EXPECT_EQ(call(FF_GET_PRAMETER_VISIBILITY, uintInput(kAmount)), uint64_t{FF_TRUE});
    // Code for the short name answers null with this registration.
    EXPECT_EQ(call(FF_GET_PLUGIN_SHORT_NAME), 0u);
    EXPECT_EQ(record().constructed, 1) << "all of it from the one prototype";
}

// The buffer is prefilled with '#' to show exactly which bytes were written. "Look" is written
// without a terminator, a capacity of 2 copies only "Lo", an ungrouped or out-of-range index
// succeeds without writing, and zero capacity fails.
TEST_F(Dispatcher, GroupsAreCopiedWithoutTerminator) {
    char buffer[8];
    struct Case {
        FFUInt32 id;
        FFUInt32 maxToWrite;
        uint64_t result;
        std::string written;
    };
    const Case cases[] = {
        {kAmount, 8, kSuccess, std::string("Look####", 8)},
        {kAmount, 2, kSuccess, std::string("Lo######", 8)},
        {kMode, 8, kSuccess, std::string("########", 8)}, // ungrouped: nothing written
        {kParamCount, 8, kSuccess, std::string("########", 8)},
        {kAmount, 0, kFail, std::string("########", 8)},
    };
    for (const Case& c : cases) {
        std::memset(buffer, '#', sizeof(buffer));
        GetStringStruct request = {c.id, {buffer, c.maxToWrite}};
        EXPECT_EQ(call(FF_GET_PARAM_GROUP, &request), c.result);
        EXPECT_EQ(std::string(buffer, sizeof(buffer)), c.written);
    }
}

// kParamCount is one past the last index. Pointer getters answer 0, most others FF_FAIL, the
// extension and separator counts answer 0, and the range falls back to 0..1 with success.
TEST_F(Dispatcher, OutOfRangeIndicesGetTheirFailureAnswers) {
    TestPlugin* instance = instantiate();
    const FFUInt32 id = kParamCount; // one past the last
    EXPECT_EQ(call(FF_GET_PARAMETER_NAME, uintInput(id)), 0u);
    EXPECT_EQ(call(FF_GET_PARAMETER_DEFAULT, uintInput(id)), kFail);
    EXPECT_EQ(call(FF_GET_PARAMETER_TYPE, uintInput(id)), kFail);
    EXPECT_EQ(call(FF_GET_PARAMETER_USAGE, uintInput(id)), kFail);
    EXPECT_EQ(call(FF_GET_NUM_PARAMETER_ELEMENTS, uintInput(id)), kFail);
    EXPECT_EQ(call(FF_GET_PRAMETER_VISIBILITY, uintInput(id)), kFail);
    EXPECT_EQ(call(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, uintInput(id)), 0u);
    EXPECT_EQ(call(FF_GET_NUM_ELEMENT_SEPARATORS, uintInput(id)), 0u);
    const GetParameterElementNameStruct badParam = {id, 0};
    // kMode has three elements, so element 3 is past the end. Likewise kMode's separator 1 and
    // kImage's extension 2 (it has two) are past their ends.
    const GetParameterElementNameStruct badElement = {kMode, 3};
    EXPECT_EQ(call(FF_GET_PARAMETER_ELEMENT_NAME, &badParam), 0u);
    EXPECT_EQ(call(FF_GET_PARAMETER_ELEMENT_NAME, &badElement), 0u);
    EXPECT_EQ(call(FF_GET_PARAMETER_ELEMENT_VALUE, &badElement), kFail);
    const GetSeparatorElementIndexStruct badSeparator = {kMode, 1};
    EXPECT_EQ(call(FF_GET_SEPARATOR_ELEMENT_INDEX, &badSeparator), kFail);
    const GetFileParameterExtensionStruct badExtension = {kImage, 2};
    EXPECT_EQ(call(FF_GET_FILE_PARAMETER_EXTENSION, &badExtension), 0u);
    GetRangeStruct range = {id, {5.0f, 5.0f}};
    EXPECT_EQ(call(FF_GET_RANGE, &range), kSuccess);
    EXPECT_EQ(range.range.min, 0.0f);
    EXPECT_EQ(range.range.max, 1.0f);

    EXPECT_EQ(call(FF_GET_PARAMETER_DISPLAY, uintInput(id), instance), 0u);
    const SetParameterElementValueStruct setElement = {kMode, 3, uintInput(floatBits(1.0f))};
    EXPECT_EQ(call(FF_SET_PARAMETER_ELEMENT_VALUE, &setElement, instance), kFail);
    EXPECT_EQ(call(FF_GET_INPUT_STATUS, uintInput(1), instance), kFail) << "one input only";
    EXPECT_EQ(call(FF_GET_INPUT_STATUS, uintInput(0), instance), uint64_t{FF_INPUT_INUSE});
}

TEST_F(Dispatcher, NullPointerInputsFailInsteadOfCrashing) {
    // Every code here gets a null struct pointer together with a live instance.
    TestPlugin* instance = instantiate();
    // Pointer-returning name getters answer null, everything else FF_FAIL.
    const struct {
        FFUInt32 code;
        uint64_t answer;
    } cases[] = {
        {FF_SET_PARAMETER, kFail},
        {FF_PROCESS_OPENGL, kFail},
        {FF_SET_TIME, kFail},
        {FF_RESIZE, kFail},
        {FF_GET_PARAMETER_ELEMENT_NAME, 0},
        {FF_GET_PARAMETER_ELEMENT_VALUE, kFail},
        {FF_SET_PARAMETER_ELEMENT_VALUE, kFail},
        {FF_SET_BEATINFO, kFail},
        {FF_SET_HOSTINFO, kFail},
        {FF_GET_RANGE, kFail},
        {FF_GET_THUMBNAIL, kFail},
        {FF_GET_FILE_PARAMETER_EXTENSION, 0},
        {FF_GET_PARAMETER_EVENTS, kFail},
        {FF_GET_SEPARATOR_ELEMENT_INDEX, kFail},
        {FF_GET_PARAM_GROUP, kFail},
        {FF_GET_PARAM_DISPLAY_NAME, kFail},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.code, nullptr, instance), c.answer) << "code " << c.code;
    }
    EXPECT_EQ(call(FF_INSTANTIATE_GL, nullptr), kFail);
    // The count of 2 is the prototype plus the instance from instantiate(); the null viewport
    // added none.
    EXPECT_EQ(record().constructed, 2) << "no instance is made for a null viewport";

    // A string request whose buffer address is null.
    GetStringStruct noBuffer = {kAmount, {nullptr, 16}};
    EXPECT_EQ(call(FF_GET_PARAM_GROUP, &noBuffer), kFail);
    EXPECT_EQ(call(FF_GET_PARAM_DISPLAY_NAME, &noBuffer, instance), kFail);
    // The null FF_PROCESS_OPENGL call above never reached the plug-in.
    EXPECT_EQ(record().processed, 0);
}

TEST_F(Dispatcher, InstanceCodesWithoutInstanceFail) {
    // Every code gets a valid non-null input (a pointer to a double) but no instance, so only the
    // missing instance can cause the failure.
    const FFUInt32 codes[] = {FF_SET_PARAMETER,
                              FF_GET_PARAMETER,
                              FF_GET_INPUT_STATUS,
                              FF_PROCESS_OPENGL,
                              FF_DEINSTANTIATE_GL,
                              FF_SET_TIME,
                              FF_CONNECT,
                              FF_DISCONNECT,
                              FF_RESIZE,
                              FF_SET_BEATINFO,
                              FF_SET_HOSTINFO,
                              FF_SET_SAMPLERATE,
                              FF_GET_PARAMETER_EVENTS,
                              FF_ENABLE_PLUGIN_CAP,
                              FF_GET_PARAM_DISPLAY_NAME,
                              FF_SET_PARAMETER_ELEMENT_VALUE};
    const double time = 1.0;
    for (FFUInt32 code : codes) {
        EXPECT_EQ(call(code, &time, nullptr), kFail) << "code " << code;
    }
    // The display code's failure is FF_FAIL widened to a pointer, as hosts check it.
    EXPECT_EQ(call(FF_GET_PARAMETER_DISPLAY, uintInput(kAmount)), 0xFFFFFFFFu);
}

TEST_F(Dispatcher, ParameterValuesTravelAsFloatBitsOrTextPointers) {
    TestPlugin* instance = instantiate();
    // The upper half of the float input is nonzero, yet the value read back is exactly 0.25: only
    // the low 32 bits are used.
    const SetParameterStruct setAmount = {kAmount, uintInput(floatBits(0.25f), 0xABCDEF01)};
    EXPECT_EQ(call(FF_SET_PARAMETER, &setAmount, instance), kSuccess);
    EXPECT_EQ(call(FF_GET_PARAMETER, uintInput(kAmount), instance), floatBits(0.25f));

    const SetParameterStruct setLabel = {kLabel, pointerInput("world")};
    EXPECT_EQ(call(FF_SET_PARAMETER, &setLabel, instance), kSuccess);
    EXPECT_STREQ(text(call(FF_GET_PARAMETER, uintInput(kLabel), instance)), "world");
    EXPECT_STREQ(text(call(FF_GET_PARAMETER_DISPLAY, uintInput(kLabel), instance)), "world");

    // The default display text: the value as std::to_string prints it.
    EXPECT_STREQ(text(call(FF_GET_PARAMETER_DISPLAY, uintInput(kAmount), instance)), "0.250000");
    // std::to_string prints -1e30 with far more than 16 characters, so this value exercises the
    // cut.
    const SetParameterStruct setHuge = {kAmount, uintInput(floatBits(-1.0e30f))};
    EXPECT_EQ(call(FF_SET_PARAMETER, &setHuge, instance), kSuccess);
    const char* display = text(call(FF_GET_PARAMETER_DISPLAY, uintInput(kAmount), instance));
    EXPECT_EQ(std::strlen(display), 16u) << "cut at 16 characters, and still terminated";
}

// After FF_DEINITIALISE the prototype is gone, but value calls on the instance are answered by the
// instance itself. The unchanged constructed count shows that no prototype was rebuilt for them.
TEST_F(Dispatcher, ValuesAfterDeinitialiseRouteByTheInstanceAndMakeNoPrototype) {
    TestPlugin* instance = instantiate();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(call(FF_DEINITIALISE), kSuccess);
    const int constructed = record().constructed;
    const SetParameterStruct setLabel = {kLabel, pointerInput("late")};
    EXPECT_EQ(call(FF_SET_PARAMETER, &setLabel, instance), kSuccess);
    EXPECT_STREQ(text(call(FF_GET_PARAMETER, uintInput(kLabel), instance)), "late");
    const SetParameterStruct setAmount = {kAmount, uintInput(floatBits(0.5f))};
    EXPECT_EQ(call(FF_SET_PARAMETER, &setAmount, instance), kSuccess);
    EXPECT_EQ(call(FF_GET_PARAMETER, uintInput(kAmount), instance), floatBits(0.5f));
    EXPECT_EQ(record().constructed, constructed) << "a value call brought a prototype back";
}

// Instantiation sets each parameter's default in index order, as a float or as text according to
// its type, and only then calls init with the viewport. Each record entry reads "kind index
// value".
TEST_F(Dispatcher, InstantiationPushesEveryDefaultBeforeInitGL) {
    TestPlugin* instance = instantiate();
    ASSERT_NE(instance, nullptr);
    const std::vector<std::string> expected = {
        "float 0 1.000000",      "float 1 2.000000", "text 2 hello", "float 3 0.000000",
        "text 4 /tmp/image.png", "float 5 1.000000", "init"};
    EXPECT_EQ(record().calls, expected);
    EXPECT_EQ(record().initViewport.width, 640u);
    EXPECT_EQ(record().initViewport.height, 360u);
    EXPECT_EQ(gLoaderCalls, 1);
    // The prototype was made by the instantiate call, before the instance itself.
    EXPECT_EQ(record().live(), 2) << "the prototype and the instance";

    // Deinstantiating calls deinitGL once and deletes the instance; only the prototype stays
    // alive.
    EXPECT_EQ(call(FF_DEINSTANTIATE_GL, uintInput(0), instance), kSuccess);
    forget(instance);
    EXPECT_EQ(record().deinitGL, 1);
    EXPECT_EQ(record().live(), 1);
}

// In each case instantiation must fail and leave the live count where it was. A failing or
// throwing InitGL is still followed by one DeInitGL, while earlier failures reach neither. The
// knobs and the loader result are reset after each case.
TEST_F(Dispatcher, FailedInstantiationLeavesNoInstanceBehind) {
    struct Case {
        const char* what;
        void (*arrange)();
        int initGLCalls;
        int deinitGLCalls;
    };
    const Case cases[] = {
        {"constructor throws", [] { knobs().throwInConstructor = true; }, 0, 0},
        {"a default is refused", [] { knobs().failSetFloatIndex = kFlash; }, 0, 0},
        {"GL cannot be loaded", [] { gLoaderResult = false; }, 0, 0},
        {"InitGL fails", [] { knobs().failInitGL = true; }, 1, 1},
        {"InitGL throws", [] { knobs().throwInInitGL = true; }, 1, 1},
    };
    for (const Case& c : cases) {
        call(FF_INITIALISE_V2); // the prototype exists before the knob is set
        // The snapshot is taken after the prototype exists, so live() compares instance objects
        // only.
        const Record before = record();
        c.arrange();
        const FFGLViewportStruct viewport = {0, 0, 64, 64};
        EXPECT_EQ(call(FF_INSTANTIATE_GL, &viewport), kFail) << c.what;
        EXPECT_EQ(record().live(), before.live()) << c.what;
        EXPECT_EQ(record().initGL - before.initGL, c.initGLCalls) << c.what;
        EXPECT_EQ(record().deinitGL - before.deinitGL, c.deinitGLCalls) << c.what;
        knobs() = Knobs{};
        gLoaderResult = true;
    }
}

// A factory that makes an object yet reports failure. Initialise must fail, and the object must
// not be left alive (live() is 0).
FFResult failingFactoryThatStillMadeAnObject(CFFGLPlugin** instance) {
    *instance = new TestPlugin();
    return FF_FAIL;
}

// A factory that reports success but gives no object.
FFResult nullFactory(CFFGLPlugin** instance) {
    *instance = nullptr;
    return FF_SUCCESS;
}

// For both factories, initialise, metadata and instantiate all fail and nothing stays alive.
TEST_F(Dispatcher, FactoryFailuresFailInitialiseWithoutLeaking) {
    for (FFGLPluginFactory factory : {&failingFactoryThatStillMadeAnObject, &nullFactory}) {
        CFFGLPluginInfo info(factory, "Bad1", "Bad", 2, 1, 1, 0, FF_EFFECT, "", "");
        EXPECT_EQ(call(FF_INITIALISE_V2), kFail);
        EXPECT_EQ(call(FF_GET_NUM_PARAMETERS), kFail);
        const FFGLViewportStruct viewport = {0, 0, 8, 8};
        EXPECT_EQ(call(FF_INSTANTIATE_GL, &viewport), kFail);
        EXPECT_EQ(record().live(), 0);
    }
    // A constructor that throws: the exception ends at plugMain.
    CFFGLPluginInfo info(CreateInstance<TestPlugin>, "Thr1", "Throws", 2, 1, 1, 0, FF_EFFECT, "",
                         "");
    knobs().throwInConstructor = true;
    EXPECT_EQ(call(FF_INITIALISE_V2), kFail);
    EXPECT_EQ(call(FF_GET_PARAMETER_TYPE, uintInput(0)), kFail);
    EXPECT_EQ(call(FF_GET_PARAMETER_NAME, uintInput(0)), 0u) << "name getters answer null";
    EXPECT_EQ(record().live(), 0);
}

TEST_F(Dispatcher, ExceptionsNeverReachTheHost) {
    TestPlugin* instance = instantiate();
    // The plug-in throws while processing; the host must receive FF_FAIL instead of the exception.
    knobs().throwInProcess = true;
    FFGLTextureStruct texture = {8, 8, 8, 8, 1};
    FFGLTextureStruct* inputs[] = {&texture};
    ProcessOpenGLStruct frame = {1, inputs, 0};
    EXPECT_EQ(call(FF_PROCESS_OPENGL, &frame, instance), kFail);
}

TEST_F(Dispatcher, PrototypeLivesFromInitialiseToDeinitialise) {
    // Static because the hooks are captureless lambdas, which convert to plain function pointers
    // and can reach only statics.
    static int initHookCalls = 0;
    static int deinitHookCalls = 0;
    static FFResult initHookResult = FF_SUCCESS;
    initHookCalls = deinitHookCalls = 0;
    CFFGLPluginInfo info(
        CreateInstance<TestPlugin>, "Hook", "Hooked", 2, 1, 1, 0, FF_EFFECT, "", "", 0, nullptr,
        [] {
            ++initHookCalls;
            return initHookResult;
        },
        [] { ++deinitHookCalls; });

    // Initialising twice runs the init hook twice but constructs one prototype. Deinitialise
    // deletes it and runs the deinit hook once.
    EXPECT_EQ(call(FF_INITIALISE_V2), kSuccess);
    EXPECT_EQ(call(FF_INITIALISE_V2), kSuccess);
    EXPECT_EQ(record().constructed, 1) << "one prototype however often the host initialises";
    EXPECT_EQ(initHookCalls, 2);
    EXPECT_EQ(call(FF_DEINITIALISE), kSuccess);
    EXPECT_EQ(record().live(), 0);
    EXPECT_EQ(deinitHookCalls, 1);

    // With the hook answering 7, initialise returns 7 and no new prototype is constructed.
    initHookResult = 7;
    EXPECT_EQ(call(FF_INITIALISE_V2), 7u) << "the hook's own answer";
    EXPECT_EQ(record().constructed, 1);
    initHookResult = FF_SUCCESS;
}

// With no registration alive, code 0 answers null and every other code fails.
TEST_F(Dispatcher, NoRegistrationMeansFailure) {
    registration_.reset();
    EXPECT_EQ(call(FF_GET_INFO), 0u);
    EXPECT_EQ(call(FF_INITIALISE_V2), kFail);
    EXPECT_EQ(call(FF_DEINITIALISE), kFail);
    EXPECT_EQ(call(FF_GET_NUM_PARAMETERS), kFail);
    const FFGLViewportStruct viewport = {0, 0, 8, 8};
    EXPECT_EQ(call(FF_INSTANTIATE_GL, &viewport), kFail);
}

// Connect happens on the first process call only. Deinstantiate disconnects, and DeInit is the
// last call recorded.
TEST_F(Dispatcher, ProcessConnectsOnceAndDeinstantiateDisconnects) {
    TestPlugin* instance = instantiate();
    FFGLTextureStruct texture = {8, 8, 8, 8, 1};
    FFGLTextureStruct* inputs[] = {&texture};
    ProcessOpenGLStruct frame = {1, inputs, 0};
    EXPECT_EQ(call(FF_PROCESS_OPENGL, &frame, instance), kSuccess);
    EXPECT_EQ(call(FF_PROCESS_OPENGL, &frame, instance), kSuccess);
    EXPECT_EQ(record().connects, 1);
    EXPECT_EQ(record().processed, 2);
    EXPECT_EQ(call(FF_DEINSTANTIATE_GL, uintInput(0), instance), kSuccess);
    forget(instance);
    EXPECT_EQ(record().disconnects, 1);
    EXPECT_EQ(record().calls.back(), "deinit");
}

// Host name and version are stored in the instance, null strings are stored as empty text, and
// set-time stores the double as given.
TEST_F(Dispatcher, HostInformationIsStored) {
    TestPlugin* instance = instantiate();
    const SetHostinfoStruct host = {"Test Host", "1.2"};
    EXPECT_EQ(call(FF_SET_HOSTINFO, &host, instance), kSuccess);
    EXPECT_EQ(instance->host(), "Test Host");
    EXPECT_EQ(instance->hostVersionText(), "1.2");
    const SetHostinfoStruct nulls = {nullptr, nullptr};
    EXPECT_EQ(call(FF_SET_HOSTINFO, &nulls, instance), kSuccess);
    EXPECT_EQ(instance->host(), "");

    const double time = 12.5;
    EXPECT_EQ(call(FF_SET_TIME, &time, instance), kSuccess);
    EXPECT_EQ(instance->time(), 12.5);
    EXPECT_EQ(call(FF_SET_SAMPLERATE, uintInput(48000), instance), kSuccess);
    const FFGLViewportStruct viewport = {0, 0, 100, 50};
    EXPECT_EQ(call(FF_RESIZE, &viewport, instance), kSuccess);
}

// Capabilities are answered without an instance: set-time and top-left orientation are supported,
// and exactly one input frame is both minimum and maximum. On an instance, only top-left
// orientation can be enabled.
TEST_F(Dispatcher, CapabilitiesAndTopLeftOrientation) {
    EXPECT_EQ(call(FF_GET_PLUGIN_CAPS, uintInput(FF_CAP_SET_TIME)), uint64_t{FF_TRUE});
    EXPECT_EQ(call(FF_GET_PLUGIN_CAPS, uintInput(FF_CAP_MINIMUM_INPUT_FRAMES)), 1u);
    EXPECT_EQ(call(FF_GET_PLUGIN_CAPS, uintInput(FF_CAP_MAXIMUM_INPUT_FRAMES)), 1u);
    EXPECT_EQ(call(FF_GET_PLUGIN_CAPS, uintInput(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION)),
              uint64_t{FF_TRUE});
    EXPECT_EQ(call(FF_GET_PLUGIN_CAPS, uintInput(4)), uint64_t{FF_FALSE}) << "1.x processOpenGL";
    TestPlugin* instance = instantiate();
    EXPECT_EQ(call(FF_ENABLE_PLUGIN_CAP, uintInput(FF_CAP_SET_TIME), instance), kFail);
    EXPECT_EQ(call(FF_ENABLE_PLUGIN_CAP, uintInput(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION), instance),
              kSuccess);
}

// Raising the same flag twice for a parameter queues one event. A request with a null buffer only
// reports the count (2, whatever numEvents held). Later requests take up to numEvents events in
// the order raised, until none are left.
TEST_F(Dispatcher, ParameterEventsAreTakenOnce) {
    TestPlugin* instance = instantiate();
    instance->raise(kMode, FF_EVENT_FLAG_VISIBILITY);
    instance->raise(kMode, FF_EVENT_FLAG_VISIBILITY); // raised twice, reported once
    instance->raise(kImage, FF_EVENT_FLAG_VALUE);
    GetParamEventsStruct count = {99, nullptr};
    EXPECT_EQ(call(FF_GET_PARAMETER_EVENTS, &count, instance), kSuccess);
    EXPECT_EQ(count.numEvents, 2u);

    ParamEventStruct events[2] = {};
    GetParamEventsStruct take = {1, events};
    EXPECT_EQ(call(FF_GET_PARAMETER_EVENTS, &take, instance), kSuccess);
    ASSERT_EQ(take.numEvents, 1u);
    EXPECT_EQ(events[0].ParameterNumber, kMode);
    EXPECT_EQ(events[0].eventFlags, FF_EVENT_FLAG_VISIBILITY);
    take = {2, events};
    EXPECT_EQ(call(FF_GET_PARAMETER_EVENTS, &take, instance), kSuccess);
    ASSERT_EQ(take.numEvents, 1u);
    EXPECT_EQ(events[0].ParameterNumber, kImage);
    take = {2, events};
    call(FF_GET_PARAMETER_EVENTS, &take, instance);
    EXPECT_EQ(take.numEvents, 0u);
}

// An element value set on the instance is answered by that instance, while the prototype still
// answers 10.
TEST_F(Dispatcher, ElementValuesAndDisplayNamesPreferTheInstance) {
    TestPlugin* instance = instantiate();
    const SetParameterElementValueStruct set = {kMode, 1, uintInput(floatBits(0.75f))};
    EXPECT_EQ(call(FF_SET_PARAMETER_ELEMENT_VALUE, &set, instance), kSuccess);
    const GetParameterElementValueStruct get = {kMode, 1};
    EXPECT_EQ(call(FF_GET_PARAMETER_ELEMENT_VALUE, &get, instance), floatBits(0.75f));
    EXPECT_EQ(call(FF_GET_PARAMETER_ELEMENT_VALUE, &get), floatBits(10.0f)) << "prototype";

    char buffer[64] = {};
    // The capacity is one less than the zeroed buffer, so the last byte stays as a terminator for
    // the string compare.
    GetStringStruct request = {kFlag, {buffer, sizeof(buffer) - 1}};
    EXPECT_EQ(call(FF_GET_PARAM_DISPLAY_NAME, &request, instance), kSuccess);
    EXPECT_STREQ(buffer, "A longer label for the flag");
}

TEST_F(Dispatcher, ThumbnailIsReportedInTwoSteps) {
    // Without a thumbnail registered, the request fails and width and height are set to 0.
    GetThumbnailStruct query = {7, 7, nullptr};
    EXPECT_EQ(call(FF_GET_THUMBNAIL, &query), kFail);
    EXPECT_EQ(query.width, 0u);
    EXPECT_EQ(query.height, 0u);

    const FFUInt32 pixels[] = {0xFF0000FFu, 0x00FF00FFu};
    CFFGLThumbnailInfo thumbnail(2, 1, pixels);
    query = {0, 0, nullptr};
    // With a thumbnail, the first call with a null buffer reports the size; the second call copies
    // the pixels into the caller's buffer.
    EXPECT_EQ(call(FF_GET_THUMBNAIL, &query), kSuccess);
    EXPECT_EQ(query.width, 2u);
    EXPECT_EQ(query.height, 1u);
    FFUInt32 copy[2] = {};
    query.rgbaPixelBuffer = copy;
    EXPECT_EQ(call(FF_GET_THUMBNAIL, &query), kSuccess);
    EXPECT_EQ(copy[1], 0x00FF00FFu);
}

} // namespace
} // namespace ffgltest
