// A careless or broken host must get FF_FAIL (or a failed pointer), never a crash, and a
// refused frame must leave the host's framebuffer untouched.
#include "tests/support/plugin_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using hosttest::parameterIndex;
using hosttest::plugin;

constexpr uint8_t kCanary[4] = {10, 200, 30, 255}; // the host's clear colour before a frame

// True only when every RGBA pixel equals kCanary byte for byte. An image with no pixels counts as
// untouched.
bool untouched(const host::Image& image) {
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        if (std::memcmp(&image.rgba[i], kCanary, 4) != 0) {
            return false;
        }
    }
    return true;
}

// Each test starts with a 32x18 test-card input and an instance instantiated at the same size.
// Teardown deinstantiates only if the test has not already done so, then fails the test if the
// host's state check recorded anything.
class HostMisuse : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(input_.create(host::makeTestCard(32, 18), error)) << error;
        instance_ = std::make_unique<host::PluginInstance>(plugin());
        ASSERT_TRUE(instance_->instantiate(32, 18, error)) << error;
    }
    void TearDown() override {
        // Some tests may end the instance themselves, and a second deinstantiation would be a
        // fresh failure.
        if (instance_->isInstantiated()) {
            EXPECT_EQ(instance_->deinstantiate(), FF_SUCCESS);
        }
        EXPECT_TRUE(instance_->stateFailures().empty())
            << ::testing::PrintToString(instance_->stateFailures());
        input_.release();
        // Clearing the log keeps lines from the deliberate failures here out of the next test.
        host::HostLog::clear();
    }
    // Each byte is divided by 255 so that, with 8-bit channels, the read-back bytes equal kCanary
    // exactly; for example, 200/255 is stored back as 200.
    void clearCanary() const {
        instance_->framebuffer().clear(kCanary[0] / 255.0f, kCanary[1] / 255.0f,
                                       kCanary[2] / 255.0f, kCanary[3] / 255.0f);
    }

    host::InputTexture input_;
    // Held by pointer so it is constructed in SetUp, after plugin() is ready.
    std::unique_ptr<host::PluginInstance> instance_;
};

TEST_F(HostMisuse, InvalidFramesAreRefusedAndDrawNothing) {
    // A first good frame, so a refusal cannot be blamed on a not-yet-ready instance.
    ASSERT_EQ(instance_->process(input_), FF_SUCCESS);

    // Each bad record is a copy of the good one with a single field zeroed, so a refusal can only
    // be due to that field.
    FFGLTextureStruct good = input_.record();
    FFGLTextureStruct noHandle = good;
    noHandle.Handle = 0;
    FFGLTextureStruct noWidth = good;
    noWidth.HardwareWidth = 0;
    FFGLTextureStruct noHeight = good;
    noHeight.HardwareHeight = 0;
    // Each list has one element holding a record or a null entry, because the struct takes an
    // array of texture pointers.
    FFGLTextureStruct* goodList[1] = {&good};
    FFGLTextureStruct* nullList[1] = {nullptr};
    FFGLTextureStruct* noHandleList[1] = {&noHandle};
    FFGLTextureStruct* noWidthList[1] = {&noWidth};
    FFGLTextureStruct* noHeightList[1] = {&noHeight};
    const FFGLuint fbo = instance_->framebuffer().fbo();

    // nullStruct selects passing nullptr instead of &data, since no value of the data member can
    // express a missing struct.
    struct Case {
        const char* what;
        ProcessOpenGLStruct data;
        bool nullStruct;
    };
    const Case cases[] = {
        {"NULL process struct", {}, true},
        {"no inputs", {0, goodList, fbo}, false},
        {"NULL input list", {1, nullptr, fbo}, false},
        {"NULL input", {1, nullList, fbo}, false},
        {"zero texture handle", {1, noHandleList, fbo}, false},
        {"zero hardware width", {1, noWidthList, fbo}, false},
        {"zero hardware height", {1, noHeightList, fbo}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The canary is repainted before each case, so an earlier case's drawing cannot hide or
        // fake a write in this one.
        clearCanary();
        EXPECT_EQ(instance_->processRaw(c.nullStruct ? nullptr : &c.data), FF_FAIL);
        EXPECT_TRUE(untouched(instance_->readOutput()));
    }
}

TEST_F(HostMisuse, FramesWithoutAnInstanceAreRefused) {
    // The frame targets the fixture's framebuffer but carries a null instance, so only the missing
    // instance can cause the refusal.
    FFGLTextureStruct texture = input_.record();
    FFGLTextureStruct* list[1] = {&texture};
    ProcessOpenGLStruct data{1, list, instance_->framebuffer().fbo()};
    clearCanary();
    // Bound by hand, so a plug-in that drew anyway would draw into the framebuffer that readOutput
    // checks.
    instance_->framebuffer().bind();
    EXPECT_EQ(plugin().callUInt(FF_PROCESS_OPENGL, host::mixedPointer(&data), nullptr), FF_FAIL);
    EXPECT_TRUE(untouched(instance_->readOutput()));
    // Every code that needs an instance refuses to work without one.
    for (const FFUInt32 code : {FF_GET_PARAMETER, FF_DEINSTANTIATE_GL, FF_CONNECT, FF_DISCONNECT,
                                FF_GET_INPUT_STATUS, FF_SET_SAMPLERATE}) {
        // Input 0 and a null instance for every code.
        EXPECT_EQ(plugin().callUInt(code, host::mixedUInt(0), nullptr), FF_FAIL) << code;
    }
}

// Instantiating at 0x0 may be refused. If it is accepted, the frame must fail, leave the canary
// and still allow a clean deinstantiation.
TEST_F(HostMisuse, EmptyViewportDrawsNothing) {
    host::PluginInstance empty(plugin());
    std::string error;
    if (!empty.instantiate(0, 0, error)) {
        SUCCEED() << "refusing an empty viewport is fine too";
        return;
    }
    // This instance has its own framebuffer, so clearCanary, which paints the fixture's, cannot be
    // used.
    empty.framebuffer().clear(kCanary[0] / 255.0f, kCanary[1] / 255.0f, kCanary[2] / 255.0f,
                              kCanary[3] / 255.0f);
    EXPECT_EQ(empty.process(input_), FF_FAIL);
    EXPECT_TRUE(untouched(empty.readOutput()));
    EXPECT_EQ(empty.deinstantiate(), FF_SUCCESS);
    EXPECT_TRUE(empty.stateFailures().empty()) << ::testing::PrintToString(empty.stateFailures());
}

TEST_F(HostMisuse, UnknownFunctionCodesFail) {
    // Removed 1.x codes, unassigned codes and nonsense, with and without an instance.
    const FFUInt32 codes[] = {1,  3,  11, 12, 14, 24,  25,   26,          27,
                              28, 29, 30, 52, 53, 100, 1000, 0x7FFFFFFFu, FF_FAIL};
    // Each code is sent twice, with a null and with a live instance, so neither path may accept
    // it. FF_FAIL itself is among the codes.
    for (const FFUInt32 code : codes) {
        EXPECT_EQ(plugin().callUInt(code, host::mixedUInt(0), nullptr), FF_FAIL) << code;
        EXPECT_EQ(plugin().callUInt(code, host::mixedUInt(0), instance_->id()), FF_FAIL) << code;
    }
}

TEST_F(HostMisuse, NullPointersAreRefusedForEveryPointerCode) {
    // Pointer answers are judged with isFailedPointer, result answers by comparing UIntValue with
    // FF_FAIL.
    enum class Answer { Result, Pointer };
    struct Case {
        FFUInt32 code;
        bool withInstance;
        Answer answer;
    };
    // The element name and element value codes appear both with and without an instance, so both
    // paths are tried.
    const Case cases[] = {
        {FF_SET_PARAMETER, true, Answer::Result},
        {FF_PROCESS_OPENGL, true, Answer::Result},
        {FF_INSTANTIATE_GL, false, Answer::Pointer},
        {FF_SET_TIME, true, Answer::Result},
        {FF_RESIZE, true, Answer::Result},
        {FF_GET_PARAMETER_ELEMENT_NAME, false, Answer::Pointer},
        {FF_GET_PARAMETER_ELEMENT_NAME, true, Answer::Pointer},
        {FF_GET_PARAMETER_ELEMENT_VALUE, false, Answer::Result},
        {FF_GET_PARAMETER_ELEMENT_VALUE, true, Answer::Result},
        {FF_SET_PARAMETER_ELEMENT_VALUE, true, Answer::Result},
        {FF_SET_BEATINFO, true, Answer::Result},
        {FF_SET_HOSTINFO, true, Answer::Result},
        {FF_GET_RANGE, false, Answer::Result},
        {FF_GET_THUMBNAIL, false, Answer::Result},
        {FF_GET_FILE_PARAMETER_EXTENSION, false, Answer::Pointer},
        {FF_GET_PARAMETER_EVENTS, true, Answer::Result},
        {FF_GET_SEPARATOR_ELEMENT_INDEX, false, Answer::Result},
        {FF_GET_PARAM_GROUP, false, Answer::Result},
        {FF_GET_PARAM_DISPLAY_NAME, true, Answer::Result},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "code " << c.code << (c.withInstance ? " with" : " without")
                     << " instance");
        clearCanary();
        const FFMixed answer = plugin().call(c.code, host::mixedPointer(nullptr),
                                             c.withInstance ? instance_->id() : nullptr);
        if (c.answer == Answer::Pointer) {
            EXPECT_TRUE(host::isFailedPointer(answer));
        } else {
            EXPECT_EQ(answer.UIntValue, FF_FAIL);
        }
        // Even a refused code must not draw into the fixture's framebuffer.
        EXPECT_TRUE(untouched(instance_->readOutput()));
    }
    // The instance is still fine afterwards.
    EXPECT_EQ(instance_->process(input_), FF_SUCCESS);
}

TEST_F(HostMisuse, NullPointersInsideStructsAreRefused) {
    GetStringStruct group{};
    group.parameterNumber = 0; // every library declares at least one parameter
    // The destination is null but maxToWrite is 16, so the call has to refuse rather than copy
    // through a null address.
    group.stringBuffer.address = nullptr;
    group.stringBuffer.maxToWrite = 16;
    EXPECT_EQ(plugin().callUInt(FF_GET_PARAM_GROUP, host::mixedPointer(&group)), FF_FAIL);
    EXPECT_EQ(
        plugin().callUInt(FF_GET_PARAM_DISPLAY_NAME, host::mixedPointer(&group), instance_->id()),
        FF_FAIL);

    // Host info without strings: refusing it or taking it as empty are both fine; crashing is not.
    const SetHostinfoStruct noName{nullptr, nullptr};
    const FFUInt32 answer =
        plugin().callUInt(FF_SET_HOSTINFO, host::mixedPointer(&noName), instance_->id());
    EXPECT_TRUE(answer == FF_SUCCESS || answer == FF_FAIL) << answer;

    // The count is 1 but the list is null. A normal frame follows to show the refusal left the
    // instance usable.
    ProcessOpenGLStruct noList{1, nullptr, instance_->framebuffer().fbo()};
    EXPECT_EQ(instance_->processRaw(&noList), FF_FAIL);
    EXPECT_EQ(instance_->process(input_), FF_SUCCESS);
}

TEST_F(HostMisuse, UnadvertisedCapabilityCannotBeEnabled) {
    // Top-left orientation is not offered, so a host cannot switch it on.
    EXPECT_EQ(plugin().callUInt(FF_ENABLE_PLUGIN_CAP,
                                host::mixedUInt(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION),
                                instance_->id()),
              FF_FAIL);
    // A capability number that is not offered fails the same way.
    EXPECT_EQ(plugin().callUInt(FF_ENABLE_PLUGIN_CAP, host::mixedUInt(99), instance_->id()),
              FF_FAIL);
}

TEST_F(HostMisuse, ParameterCallsOutOfRangeOrWithoutInstanceFail) {
    // parameterCount is one past the last valid index, so it is the smallest out-of-range number.
    const FFUInt32 count = plugin().parameterCount();
    SetParameterStruct set{};
    set.ParameterNumber = count;
    set.NewParameterValue = host::mixedFloat(0.5f);
    EXPECT_EQ(plugin().callUInt(FF_SET_PARAMETER, host::mixedPointer(&set), instance_->id()),
              FF_FAIL);
    set.ParameterNumber = parameterIndex("Mix");
    // The index is valid this time and only the instance is missing.
    EXPECT_EQ(plugin().callUInt(FF_SET_PARAMETER, host::mixedPointer(&set), nullptr), FF_FAIL);
    // Only input 0 exists: index 1 fails, and index 0 answers FF_INPUT_INUSE.
    EXPECT_EQ(plugin().callUInt(FF_GET_INPUT_STATUS, host::mixedUInt(1), instance_->id()), FF_FAIL);
    EXPECT_EQ(plugin().callUInt(FF_GET_INPUT_STATUS, host::mixedUInt(0), instance_->id()),
              FF_INPUT_INUSE);
}

} // namespace
