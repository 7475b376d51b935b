// plugMain: the host's one entry point. Every function code is answered from one table (at the
// end of this file): its handler, the instance it needs, its failure answer and its thread.
#include "ffgl/plug_main.h"

#include "ffgl/function_table.h"
#include "ffgl/gl_loader.h"
#include "ffgl/plugin.h"
#include "ffgl/plugin_info.h"
#include "ffgl/thumbnail_info.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

namespace {

using ffgl::mixedFloat;
using ffgl::mixedPointer;
using ffgl::mixedToFloat;
using ffgl::mixedUInt;
using Answer = std::optional<FFMixed>;

// The prototype answers parameter metadata between INITIALISE and DEINITIALISE and never
// receives GL calls. Metadata may come from any thread, also while another thread initialises or
// de-initialises, so every use of the prototype holds gPrototypeMutex: DEINITIALISE waits for an
// answer in progress before it deletes the prototype. Values never read it; they route by the
// instance's own declaration, so the per-frame calls take no lock. A prototype the host never
// de-initialised is left to the process's end: deleted at unload, it could outlive statics its
// destructor uses.
std::mutex gPrototypeMutex;
CFFGLPlugin* gPrototype = nullptr; // guarded by gPrototypeMutex

template <typename T> T* inputPointer(FFMixed input) {
    return static_cast<T*>(input.PointerValue);
}

bool isTextType(FFUInt32 type) {
    return type == FF_TYPE_TEXT || type == FF_TYPE_FILE;
}

// Makes one plug-in object through the registration's factory; null when it fails. An object
// the factory made before reporting failure is deleted, not leaked.
std::unique_ptr<CFFGLPlugin> makePlugin(const CFFGLPluginInfo& info) {
    const FFGLPluginFactory factory = info.GetFactory();
    if (factory == nullptr) {
        return nullptr;
    }
    CFFGLPlugin* raw = nullptr;
    const FFResult result = factory(&raw);
    std::unique_ptr<CFFGLPlugin> plugin(raw);
    if (result != FF_SUCCESS) {
        return nullptr;
    }
    return plugin;
}

// gPrototypeMutex held.
FFResult initialiseLocked() {
    CFFGLPluginInfo* info = CFFGLPluginInfo::Current();
    if (info == nullptr) {
        return FF_FAIL;
    }
    if (const FFGLLibraryInitHook hook = info->GetInitHook()) {
        const FFResult result = hook();
        if (result != FF_SUCCESS) {
            return result;
        }
    }
    if (gPrototype == nullptr) {
        gPrototype = makePlugin(*info).release();
        if (gPrototype == nullptr) {
            return FF_FAIL;
        }
    }
    return FF_SUCCESS;
}

// gPrototypeMutex held. Metadata codes initialise on demand, so hosts may query before
// INITIALISE.
const CFFGLPlugin* prototypeLocked() {
    if (gPrototype == nullptr && initialiseLocked() != FF_SUCCESS) {
        return nullptr;
    }
    return gPrototype;
}

// Answers from the prototype, with it held for the whole answer; empty when there is none.
template <typename Query> Answer fromPrototype(Query query) {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    const CFFGLPlugin* proto = prototypeLocked();
    if (proto == nullptr) {
        return std::nullopt;
    }
    return query(*proto);
}

// Optional-instance codes: the host's instance when it passes one, else the prototype. The
// prototype is made on demand either way, as for every metadata code.
template <typename Query> Answer fromInstanceOrPrototype(CFFGLPlugin* instance, Query query) {
    return fromPrototype([&](const CFFGLPlugin& proto) -> Answer {
        return query(instance != nullptr ? *instance : proto);
    });
}

// The answer of a code that acts on the instance: its FFResult.
Answer result(FFResult value) {
    return mixedUInt(value);
}

// Codes 50 and 51: copies up to maxToWrite bytes of text, without a terminator.
Answer writeString(GetStringStruct* request, const std::string& text) {
    if (request == nullptr || request->stringBuffer.address == nullptr ||
        request->stringBuffer.maxToWrite == 0) {
        return std::nullopt;
    }
    const size_t count = std::min<size_t>(request->stringBuffer.maxToWrite, text.size());
    std::memcpy(request->stringBuffer.address, text.data(), count);
    return mixedUInt(FF_SUCCESS);
}

// Every declared default reaches a new instance before InitGL; false when one is refused.
bool pushDefaults(const CFFGLPlugin& proto, CFFGLPlugin& instance) {
    for (FFUInt32 index = 0; index < proto.GetNumParams(); ++index) {
        const FFUInt32 type = proto.GetParamType(index);
        if (type == FF_FAIL) {
            continue; // a declaration that left a gap in the IDs
        }
        FFResult result = FF_FAIL;
        if (isTextType(type)) {
            result = instance.SetTextParameter(index, proto.GetParamDefaultString(index));
        } else {
            float value = 0.0f;
            proto.GetParamDefault(index, value);
            result = instance.SetFloatParameter(index, value);
        }
        if (result == FF_FAIL) {
            return false;
        }
    }
    return true;
}

// ---- Registration and lifecycle ----

Answer info(FFMixed, CFFGLPlugin*) {
    CFFGLPluginInfo* registration = CFFGLPluginInfo::Current();
    return mixedPointer(registration != nullptr ? registration->GetPluginInfo() : nullptr);
}

Answer extendedInfo(FFMixed, CFFGLPlugin*) {
    CFFGLPluginInfo* registration = CFFGLPluginInfo::Current();
    return mixedPointer(registration != nullptr ? registration->GetPluginExtendedInfo() : nullptr);
}

Answer initialise(FFMixed, CFFGLPlugin*) {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    return result(initialiseLocked());
}

Answer deinitialise(FFMixed, CFFGLPlugin*) {
    CFFGLPluginInfo* registration = CFFGLPluginInfo::Current();
    if (registration == nullptr) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    delete gPrototype;
    gPrototype = nullptr;
    if (const FFGLLibraryDeinitHook hook = registration->GetDeinitHook()) {
        hook();
    }
    return result(FF_SUCCESS);
}

Answer instantiate(FFMixed input, CFFGLPlugin*) {
    const auto* viewport = inputPointer<const FFGLViewportStruct>(input);
    CFFGLPluginInfo* registration = CFFGLPluginInfo::Current();
    if (registration == nullptr || viewport == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<CFFGLPlugin> instance;
    {
        std::lock_guard<std::mutex> lock(gPrototypeMutex);
        const CFFGLPlugin* proto = prototypeLocked();
        if (proto == nullptr) {
            return std::nullopt;
        }
        instance = makePlugin(*registration);
        if (instance == nullptr || !pushDefaults(*proto, *instance)) {
            return std::nullopt;
        }
    }
    if (!ffgl::glLoader()()) {
        return std::nullopt;
    }
    FFResult initResult = FF_FAIL;
    try {
        initResult = instance->InitGL(viewport);
    } catch (...) {
        initResult = FF_FAIL;
    }
    if (initResult != FF_SUCCESS) {
        // Whatever InitGL made before failing is released while the host's context is current.
        instance->DeInitGL();
        return std::nullopt;
    }
    return mixedPointer(instance.release());
}

Answer deinstantiate(FFMixed, CFFGLPlugin* instance) {
    std::unique_ptr<CFFGLPlugin> owned(instance);
    if (owned->IsConnected()) {
        owned->Disconnect();
        owned->SetConnected(false);
    }
    owned->DeInitGL();
    return result(FF_SUCCESS);
}

// ---- Metadata ----

Answer capability(FFMixed input, CFFGLPlugin*) {
    const FFUInt32 code = input.UIntValue;
    return fromPrototype([code](const CFFGLPlugin& proto) {
        switch (code) {
        case FF_CAP_SET_TIME:
            return mixedUInt(proto.IsTimeSupported() ? FF_TRUE : FF_FALSE);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return mixedUInt(
                proto.GetMinInputs() < 0 ? FF_FALSE : static_cast<FFUInt32>(proto.GetMinInputs()));
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return mixedUInt(
                proto.GetMaxInputs() < 0 ? FF_FALSE : static_cast<FFUInt32>(proto.GetMaxInputs()));
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
            return mixedUInt(proto.SupportsTopLeftTextureOrientation() ? FF_TRUE : FF_FALSE);
        default:
            return mixedUInt(FF_FALSE);
        }
    });
}

Answer thumbnail(FFMixed input, CFFGLPlugin*) {
    auto* request = inputPointer<GetThumbnailStruct>(input);
    if (request == nullptr) {
        return std::nullopt;
    }
    const CFFGLThumbnailInfo* thumb = CFFGLThumbnailInfo::Current();
    if (thumb == nullptr || thumb->GetWidth() == 0) {
        request->width = 0;
        request->height = 0;
        return std::nullopt;
    }
    request->width = thumb->GetWidth();
    request->height = thumb->GetHeight();
    if (request->rgbaPixelBuffer != nullptr) {
        std::memcpy(request->rgbaPixelBuffer, thumb->GetPixels(),
                    size_t{thumb->GetWidth()} * thumb->GetHeight() * sizeof(FFUInt32));
    }
    return mixedUInt(FF_SUCCESS);
}

Answer parameterCount(FFMixed, CFFGLPlugin*) {
    return fromPrototype([](const CFFGLPlugin& proto) { return mixedUInt(proto.GetNumParams()); });
}

Answer parameterName(FFMixed input, CFFGLPlugin*) {
    return fromPrototype([&](const CFFGLPlugin& proto) {
        return mixedPointer(proto.GetParamName(input.UIntValue));
    });
}

Answer parameterDefault(FFMixed input, CFFGLPlugin*) {
    const FFUInt32 index = input.UIntValue;
    return fromPrototype([index](const CFFGLPlugin& proto) -> Answer {
        const FFUInt32 type = proto.GetParamType(index);
        if (type == FF_FAIL) {
            return std::nullopt;
        }
        if (isTextType(type)) {
            return mixedPointer(proto.GetParamDefaultString(index));
        }
        float value = 0.0f;
        proto.GetParamDefault(index, value);
        return mixedFloat(value);
    });
}

Answer parameterType(FFMixed input, CFFGLPlugin*) {
    return fromPrototype(
        [&](const CFFGLPlugin& proto) { return mixedUInt(proto.GetParamType(input.UIntValue)); });
}

Answer parameterUsage(FFMixed input, CFFGLPlugin*) {
    return fromPrototype(
        [&](const CFFGLPlugin& proto) { return mixedUInt(proto.GetParamUsage(input.UIntValue)); });
}

Answer shortName(FFMixed, CFFGLPlugin*) {
    return fromPrototype([](const CFFGLPlugin& proto) {
        return mixedPointer(const_cast<CFFGLPlugin&>(proto).GetShortName());
    });
}

Answer elementCount(FFMixed input, CFFGLPlugin* instance) {
    return fromInstanceOrPrototype(instance, [&](const CFFGLPluginManager& params) -> Answer {
        return mixedUInt(params.GetNumParamElements(input.UIntValue));
    });
}

Answer elementName(FFMixed input, CFFGLPlugin* instance) {
    const auto* request = inputPointer<const GetParameterElementNameStruct>(input);
    return fromInstanceOrPrototype(instance, [request](const CFFGLPluginManager& params) -> Answer {
        if (request == nullptr) {
            return std::nullopt;
        }
        return mixedPointer(
            params.GetParamElementName(request->ParameterNumber, request->ElementNumber));
    });
}

Answer elementValue(FFMixed input, CFFGLPlugin* instance) {
    const auto* request = inputPointer<const GetParameterElementValueStruct>(input);
    return fromInstanceOrPrototype(instance, [request](const CFFGLPluginManager& params) -> Answer {
        float value = 0.0f;
        if (request == nullptr ||
            !params.GetParamElementValue(request->ParameterNumber, request->ElementNumber, value)) {
            return std::nullopt;
        }
        return mixedFloat(value);
    });
}

Answer visibility(FFMixed input, CFFGLPlugin* instance) {
    return fromInstanceOrPrototype(instance, [&](const CFFGLPluginManager& params) -> Answer {
        return mixedUInt(params.GetParamVisibility(input.UIntValue));
    });
}

Answer range(FFMixed input, CFFGLPlugin*) {
    auto* request = inputPointer<GetRangeStruct>(input);
    return fromPrototype([request](const CFFGLPlugin& proto) -> Answer {
        if (request == nullptr) {
            return std::nullopt;
        }
        request->range = proto.GetParamRange(request->parameterNumber);
        return mixedUInt(FF_SUCCESS);
    });
}

Answer fileExtensionCount(FFMixed input, CFFGLPlugin*) {
    return fromPrototype([&](const CFFGLPlugin& proto) {
        return mixedUInt(proto.GetNumFileParamExtensions(input.UIntValue));
    });
}

Answer fileExtension(FFMixed input, CFFGLPlugin*) {
    const auto* request = inputPointer<const GetFileParameterExtensionStruct>(input);
    return fromPrototype([request](const CFFGLPlugin& proto) -> Answer {
        if (request == nullptr) {
            return std::nullopt;
        }
        return mixedPointer(
            proto.GetFileParamExtension(request->ParameterNumber, request->ExtensionNumber));
    });
}

Answer separatorCount(FFMixed input, CFFGLPlugin*) {
    return fromPrototype([&](const CFFGLPlugin& proto) {
        return mixedUInt(proto.GetNumElementSeparators(input.UIntValue));
    });
}

Answer separatorIndex(FFMixed input, CFFGLPlugin*) {
    const auto* request = inputPointer<const GetSeparatorElementIndexStruct>(input);
    return fromPrototype([request](const CFFGLPlugin& proto) -> Answer {
        if (request == nullptr) {
            return std::nullopt;
        }
        return mixedUInt(
            proto.GetSeparatorElementIndex(request->ParameterNumber, request->SeparatorIndex));
    });
}

Answer group(FFMixed input, CFFGLPlugin*) {
    auto* request = inputPointer<GetStringStruct>(input);
    return fromPrototype([request](const CFFGLPlugin& proto) -> Answer {
        if (request == nullptr) {
            return std::nullopt;
        }
        return writeString(request, proto.GetParamGroup(request->parameterNumber));
    });
}

// ---- One instance: values, beat, time, and its GL calls ----

// Values route by the instance's own declaration, which is the prototype's (both come from the
// one factory), so a value call reads nothing DEINITIALISE frees and takes no lock.
Answer setParameter(FFMixed input, CFFGLPlugin* instance) {
    const auto* request = inputPointer<const SetParameterStruct>(input);
    if (request == nullptr) {
        return std::nullopt;
    }
    const FFUInt32 number = request->ParameterNumber;
    if (isTextType(instance->GetParamType(number))) {
        return result(instance->SetTextParameter(
            number, static_cast<const char*>(request->NewParameterValue.PointerValue)));
    }
    return result(instance->SetFloatParameter(number, mixedToFloat(request->NewParameterValue)));
}

Answer getParameter(FFMixed input, CFFGLPlugin* instance) {
    const FFUInt32 index = input.UIntValue;
    if (isTextType(instance->GetParamType(index))) {
        return mixedPointer(instance->GetTextParameter(index));
    }
    return mixedFloat(instance->GetFloatParameter(index));
}

Answer parameterDisplay(FFMixed input, CFFGLPlugin* instance) {
    return mixedPointer(instance->GetParameterDisplay(input.UIntValue));
}

Answer inputStatus(FFMixed input, CFFGLPlugin* instance) {
    return result(instance->GetInputStatus(input.UIntValue));
}

Answer setElementValue(FFMixed input, CFFGLPlugin* instance) {
    const auto* request = inputPointer<const SetParameterElementValueStruct>(input);
    if (request == nullptr) {
        return std::nullopt;
    }
    return result(instance->SetParamElementValue(request->ParameterNumber, request->ElementNumber,
                                                 mixedToFloat(request->NewParameterValue)));
}

Answer setTime(FFMixed input, CFFGLPlugin* instance) {
    const auto* time = inputPointer<const double>(input);
    if (time == nullptr) {
        return std::nullopt;
    }
    return result(instance->SetTime(*time));
}

Answer setBeat(FFMixed input, CFFGLPlugin* instance) {
    const auto* beat = inputPointer<const SetBeatinfoStruct>(input);
    if (beat == nullptr) {
        return std::nullopt;
    }
    instance->SetBeatInfo(beat->bpm, beat->barPhase);
    return result(FF_SUCCESS);
}

Answer setSampleRate(FFMixed input, CFFGLPlugin* instance) {
    instance->SetSampleRate(input.UIntValue);
    return result(FF_SUCCESS);
}

Answer parameterEvents(FFMixed input, CFFGLPlugin* instance) {
    auto* request = inputPointer<GetParamEventsStruct>(input);
    if (request == nullptr) {
        return std::nullopt;
    }
    request->numEvents = request->events == nullptr
                             ? instance->GetNumPendingParamEvents()
                             : instance->TakeParamEvents(request->events, request->numEvents);
    return result(FF_SUCCESS);
}

Answer displayName(FFMixed input, CFFGLPlugin* instance) {
    auto* request = inputPointer<GetStringStruct>(input);
    if (request == nullptr) {
        return std::nullopt;
    }
    return writeString(request, instance->GetParamDisplayName(request->parameterNumber));
}

Answer processOpenGL(FFMixed input, CFFGLPlugin* instance) {
    auto* data = inputPointer<ProcessOpenGLStruct>(input);
    if (data == nullptr) {
        return std::nullopt;
    }
    if (!instance->IsConnected()) {
        instance->Connect();
        instance->SetConnected(true);
    }
    return result(instance->ProcessOpenGL(data));
}

Answer connect(FFMixed, CFFGLPlugin* instance) {
    const FFResult answer = instance->Connect();
    if (answer == FF_SUCCESS) {
        instance->SetConnected(true);
    }
    return result(answer);
}

Answer disconnect(FFMixed, CFFGLPlugin* instance) {
    const FFResult answer = instance->Disconnect();
    if (answer == FF_SUCCESS) {
        instance->SetConnected(false);
    }
    return result(answer);
}

Answer resize(FFMixed input, CFFGLPlugin* instance) {
    const auto* viewport = inputPointer<const FFGLViewportStruct>(input);
    if (viewport == nullptr) {
        return std::nullopt;
    }
    return result(instance->Resize(viewport));
}

Answer setHostInfo(FFMixed input, CFFGLPlugin* instance) {
    const auto* host = inputPointer<const SetHostinfoStruct>(input);
    if (host == nullptr) {
        return std::nullopt;
    }
    instance->SetHostInfo(host->name, host->version);
    return result(FF_SUCCESS);
}

Answer enableCapability(FFMixed input, CFFGLPlugin* instance) {
    return result(instance->EnablePluginCap(input.UIntValue));
}

using ffgl::FailureAnswer;
using ffgl::FunctionRow;
using ffgl::HostThread;
using ffgl::InstanceUse;
constexpr InstanceUse kNone = InstanceUse::None;
constexpr InstanceUse kInstance = InstanceUse::Required;
constexpr InstanceUse kOptional = InstanceUse::Optional;
constexpr FailureAnswer kFail = FailureAnswer::Fail;
constexpr FailureAnswer kNull = FailureAnswer::NullPointer;
constexpr FailureAnswer kZero = FailureAnswer::ZeroCount;
constexpr HostThread kGLThread = HostThread::GL;
constexpr HostThread kAnyThread = HostThread::Any;

// Which thread a host may send a code from, one rule for all rows:
// - host GL thread: the codes that touch GL, and with them those that change what a frame reads
//   without a lock (viewport, connection, orientation) or that come once with the instantiation
//   (host name); hosts send them with their context current;
// - any thread: values, beat, time and metadata, also while the GL thread is inside a frame or
//   (de)initialises. Hosts do not agree on which thread these come from, so we accept any: what
//   they store is atomic or guarded. The texts and element values an instance hands back are its
//   own, one host thread at a time.
// clang-format off
constexpr FunctionRow kFunctionTable[] = {
    // code                                handler              instance   failure thread
    {FF_GET_INFO,                          &info,               kNone,     kFail, kAnyThread},
    {FF_DEINITIALISE,                      &deinitialise,       kNone,     kFail, kAnyThread},
    {FF_GET_NUM_PARAMETERS,                &parameterCount,     kNone,     kFail, kAnyThread},
    {FF_GET_PARAMETER_NAME,                &parameterName,      kNone,     kNull, kAnyThread},
    {FF_GET_PARAMETER_DEFAULT,             &parameterDefault,   kNone,     kFail, kAnyThread},
    {FF_GET_PARAMETER_DISPLAY,             &parameterDisplay,   kInstance, kFail, kAnyThread},
    {FF_SET_PARAMETER,                     &setParameter,       kInstance, kFail, kAnyThread},
    {FF_GET_PARAMETER,                     &getParameter,       kInstance, kFail, kAnyThread},
    {FF_GET_PLUGIN_CAPS,                   &capability,         kNone,     kFail, kAnyThread},
    {FF_GET_EXTENDED_INFO,                 &extendedInfo,       kNone,     kFail, kAnyThread},
    {FF_GET_PARAMETER_TYPE,                &parameterType,      kNone,     kFail, kAnyThread},
    {FF_GET_INPUT_STATUS,                  &inputStatus,        kInstance, kFail, kAnyThread},
    {FF_PROCESS_OPENGL,                    &processOpenGL,      kInstance, kFail, kGLThread},
    {FF_INSTANTIATE_GL,                    &instantiate,        kNone,     kFail, kGLThread},
    {FF_DEINSTANTIATE_GL,                  &deinstantiate,      kInstance, kFail, kGLThread},
    {FF_SET_TIME,                          &setTime,            kInstance, kFail, kAnyThread},
    {FF_CONNECT,                           &connect,            kInstance, kFail, kGLThread},
    {FF_DISCONNECT,                        &disconnect,         kInstance, kFail, kGLThread},
    {FF_RESIZE,                            &resize,             kInstance, kFail, kGLThread},
    {FF_GET_NUM_PARAMETER_ELEMENTS,        &elementCount,       kOptional, kFail, kAnyThread},
    {FF_GET_PARAMETER_USAGE,               &parameterUsage,     kNone,     kFail, kAnyThread},
    {FF_GET_PLUGIN_SHORT_NAME,             &shortName,          kNone,     kNull, kAnyThread},
    {FF_INITIALISE_V2,                     &initialise,         kNone,     kFail, kAnyThread},
    {FF_GET_PARAMETER_ELEMENT_NAME,        &elementName,        kOptional, kNull, kAnyThread},
    {FF_GET_PARAMETER_ELEMENT_VALUE,       &elementValue,       kOptional, kFail, kAnyThread},
    {FF_SET_PARAMETER_ELEMENT_VALUE,       &setElementValue,    kInstance, kFail, kAnyThread},
    {FF_SET_BEATINFO,                      &setBeat,            kInstance, kFail, kAnyThread},
    {FF_SET_HOSTINFO,                      &setHostInfo,        kInstance, kFail, kGLThread},
    {FF_SET_SAMPLERATE,                    &setSampleRate,      kInstance, kFail, kAnyThread},
    {FF_GET_RANGE,                         &range,              kNone,     kFail, kAnyThread},
    {FF_GET_THUMBNAIL,                     &thumbnail,          kNone,     kFail, kAnyThread},
    {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, &fileExtensionCount, kNone,     kZero, kAnyThread},
    {FF_GET_FILE_PARAMETER_EXTENSION,      &fileExtension,      kNone,     kNull, kAnyThread},
    {FF_GET_PRAMETER_VISIBILITY,           &visibility,         kOptional, kFail, kAnyThread},
    {FF_GET_PARAMETER_EVENTS,              &parameterEvents,    kInstance, kFail, kAnyThread},
    {FF_GET_NUM_ELEMENT_SEPARATORS,        &separatorCount,     kNone,     kZero, kAnyThread},
    {FF_GET_SEPARATOR_ELEMENT_INDEX,       &separatorIndex,     kNone,     kFail, kAnyThread},
    {FF_ENABLE_PLUGIN_CAP,                 &enableCapability,   kInstance, kFail, kGLThread},
    {FF_GET_PARAM_GROUP,                   &group,              kNone,     kFail, kAnyThread},
    {FF_GET_PARAM_DISPLAY_NAME,            &displayName,        kInstance, kFail, kAnyThread},
};
// clang-format on

} // namespace

namespace ffgl {

FFMixed failureAnswer(FailureAnswer failure) {
    switch (failure) {
    case FailureAnswer::NullPointer:
        return mixedPointer(nullptr);
    case FailureAnswer::ZeroCount:
        return mixedUInt(0);
    case FailureAnswer::Fail:
        break;
    }
    return mixedUInt(FF_FAIL);
}

std::span<const FunctionRow> functionTable() {
    return kFunctionTable;
}

const FunctionRow* findFunction(FFUInt32 code) {
    const auto row = std::find_if(std::begin(kFunctionTable), std::end(kFunctionTable),
                                  [code](const FunctionRow& r) { return r.code == code; });
    return row != std::end(kFunctionTable) ? &*row : nullptr;
}

} // namespace ffgl

// Any thread; each code only from the thread its row names.
FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                       FFInstanceID instanceID) {
    const FunctionRow* row = ffgl::findFunction(functionCode);
    if (row == nullptr) {
        return mixedUInt(FF_FAIL); // unknown, and removed in version 2
    }
    auto* instance = static_cast<CFFGLPlugin*>(instanceID);
    if (row->instance == InstanceUse::Required && instance == nullptr) {
        return ffgl::failureAnswer(row->failure);
    }
    // No C++ exception may reach the host: it has no way to catch one.
    try {
        const Answer answer = row->handler(inputValue, row->instance == kNone ? nullptr : instance);
        if (answer.has_value()) {
            return *answer;
        }
    } catch (...) {
    }
    return ffgl::failureAnswer(row->failure);
}
