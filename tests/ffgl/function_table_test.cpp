// The dispatcher's table of function codes: every code hosts send has one row, with the instance
// it needs and the failure answer hosts know, and every row answers that failure through plugMain
// when the code cannot be served.
#include "ffgl/function_table.h"
#include "ffgl/plug_main.h"
#include "ffgl/plugin_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ffgltest {
namespace {

using ffgl::FailureAnswer;
using ffgl::InstanceUse;

uint64_t bits(FFMixed value) {
    uint64_t raw = 0;
    std::memcpy(&raw, &value, sizeof(raw));
    return raw;
}

constexpr uint64_t kFail = FF_FAIL; // upper half zero: the whole union is written
constexpr uint64_t kNull = 0;       // the name getters
constexpr uint64_t kZero = 0;       // the counts without a failure value

struct ExpectedRow {
    FFUInt32 code;
    InstanceUse instance;
    uint64_t failure;
};

// What hosts get today for each code: the name getters fail as null, the extension and separator
// counts as 0, everything else as FF_FAIL.
constexpr ExpectedRow kExpected[] = {
    {FF_GET_INFO, InstanceUse::None, kFail},
    {FF_DEINITIALISE, InstanceUse::None, kFail},
    {FF_GET_NUM_PARAMETERS, InstanceUse::None, kFail},
    {FF_GET_PARAMETER_NAME, InstanceUse::None, kNull},
    {FF_GET_PARAMETER_DEFAULT, InstanceUse::None, kFail},
    {FF_GET_PARAMETER_DISPLAY, InstanceUse::Required, kFail},
    {FF_SET_PARAMETER, InstanceUse::Required, kFail},
    {FF_GET_PARAMETER, InstanceUse::Required, kFail},
    {FF_GET_PLUGIN_CAPS, InstanceUse::None, kFail},
    {FF_GET_EXTENDED_INFO, InstanceUse::None, kFail},
    {FF_GET_PARAMETER_TYPE, InstanceUse::None, kFail},
    {FF_GET_INPUT_STATUS, InstanceUse::Required, kFail},
    {FF_PROCESS_OPENGL, InstanceUse::Required, kFail},
    {FF_INSTANTIATE_GL, InstanceUse::None, kFail},
    {FF_DEINSTANTIATE_GL, InstanceUse::Required, kFail},
    {FF_SET_TIME, InstanceUse::Required, kFail},
    {FF_CONNECT, InstanceUse::Required, kFail},
    {FF_DISCONNECT, InstanceUse::Required, kFail},
    {FF_RESIZE, InstanceUse::Required, kFail},
    {FF_GET_NUM_PARAMETER_ELEMENTS, InstanceUse::Optional, kFail},
    {FF_GET_PARAMETER_USAGE, InstanceUse::None, kFail},
    {FF_GET_PLUGIN_SHORT_NAME, InstanceUse::None, kNull},
    {FF_INITIALISE_V2, InstanceUse::None, kFail},
    {FF_GET_PARAMETER_ELEMENT_NAME, InstanceUse::Optional, kNull},
    {FF_GET_PARAMETER_ELEMENT_VALUE, InstanceUse::Optional, kFail},
    {FF_SET_PARAMETER_ELEMENT_VALUE, InstanceUse::Required, kFail},
    {FF_SET_BEATINFO, InstanceUse::Required, kFail},
    {FF_SET_HOSTINFO, InstanceUse::Required, kFail},
    {FF_SET_SAMPLERATE, InstanceUse::Required, kFail},
    {FF_GET_RANGE, InstanceUse::None, kFail},
    {FF_GET_THUMBNAIL, InstanceUse::None, kFail},
    {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, InstanceUse::None, kZero},
    {FF_GET_FILE_PARAMETER_EXTENSION, InstanceUse::None, kNull},
    {FF_GET_PRAMETER_VISIBILITY, InstanceUse::Optional, kFail},
    {FF_GET_PARAMETER_EVENTS, InstanceUse::Required, kFail},
    {FF_GET_NUM_ELEMENT_SEPARATORS, InstanceUse::None, kZero},
    {FF_GET_SEPARATOR_ELEMENT_INDEX, InstanceUse::None, kFail},
    {FF_ENABLE_PLUGIN_CAP, InstanceUse::Required, kFail},
    {FF_GET_PARAM_GROUP, InstanceUse::None, kFail},
    {FF_GET_PARAM_DISPLAY_NAME, InstanceUse::Required, kFail},
};

TEST(FunctionTable, EveryCodeHasOneRowWithTheInstanceAndFailureHostsKnow) {
    const auto table = ffgl::functionTable();
    EXPECT_EQ(table.size(), std::size(kExpected)) << "a row without an expectation here";
    for (const ExpectedRow& expected : kExpected) {
        const auto count = std::count_if(
            table.begin(), table.end(), [&](const auto& row) { return row.code == expected.code; });
        ASSERT_EQ(count, 1) << "code " << expected.code;
        const ffgl::FunctionRow& row = *ffgl::findFunction(expected.code);
        EXPECT_NE(row.handler, nullptr) << "code " << expected.code;
        EXPECT_EQ(row.instance, expected.instance) << "code " << expected.code;
        EXPECT_EQ(bits(ffgl::failureAnswer(row.failure)), expected.failure)
            << "code " << expected.code;
    }
}

FFResult failingFactory(CFFGLPlugin** instance) {
    *instance = nullptr;
    return FF_FAIL;
}

// With no instance and a registration that can make no prototype, no row can be served but those
// answered from the registration alone: each answers its row's failure through plugMain.
TEST(FunctionTable, CodesThatCannotBeServedAnswerTheirRowsFailure) {
    CFFGLPluginInfo registration(failingFactory, "Fal1", "Fails", 2, 1, 1, 0, FF_EFFECT, "", "");
    const FFUInt32 servedByTheRegistration[] = {FF_GET_INFO, FF_GET_EXTENDED_INFO, FF_DEINITIALISE};
    for (const ffgl::FunctionRow& row : ffgl::functionTable()) {
        if (std::ranges::find(servedByTheRegistration, row.code) !=
            std::end(servedByTheRegistration)) {
            continue;
        }
        const FFMixed zero = ffgl::mixedUInt(0);
        EXPECT_EQ(bits(plugMain(row.code, zero, nullptr)), bits(ffgl::failureAnswer(row.failure)))
            << "code " << row.code;
    }
    // Codes the table does not know fail without looking for a prototype.
    EXPECT_EQ(ffgl::findFunction(1), nullptr);
    EXPECT_EQ(bits(plugMain(1, ffgl::mixedUInt(0), nullptr)), kFail);
}

} // namespace
} // namespace ffgltest
