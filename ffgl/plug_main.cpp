// plugMain: the host's one entry point. Every function code is answered here from the
// registration, the prototype instance or the instance the host passes.
#include "ffgl/plug_main.h"

#include "ffgl/gl_loader.h"
#include "ffgl/plugin.h"
#include "ffgl/plugin_info.h"
#include "ffgl/thumbnail_info.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Answers parameter metadata between INITIALISE and DEINITIALISE; never receives GL calls.
CFFGLPlugin* gPrototype = nullptr;

using ffgl::mixedFloat;
using ffgl::mixedPointer;
using ffgl::mixedToFloat;
using ffgl::mixedUInt;

template <typename T> T* inputPointer(FFMixed input) {
    return static_cast<T*>(input.PointerValue);
}

// The answer for a code that cannot be served: null for the name getters (hosts test those for
// null), 0 for the counts that have no failure value, FF_FAIL for everything else.
FFMixed failureFor(FFUInt32 code) {
    switch (code) {
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PLUGIN_SHORT_NAME:
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_FILE_PARAMETER_EXTENSION:
        return mixedPointer(nullptr);
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
    case FF_GET_NUM_ELEMENT_SEPARATORS:
        return mixedUInt(0);
    default:
        return mixedUInt(FF_FAIL);
    }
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

FFResult initialise() {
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

FFResult deinitialise() {
    CFFGLPluginInfo* info = CFFGLPluginInfo::Current();
    if (info == nullptr) {
        return FF_FAIL;
    }
    delete gPrototype;
    gPrototype = nullptr;
    if (const FFGLLibraryDeinitHook hook = info->GetDeinitHook()) {
        hook();
    }
    return FF_SUCCESS;
}

// Metadata codes initialise on demand, so hosts may query before INITIALISE.
CFFGLPlugin* prototype() {
    if (gPrototype == nullptr && initialise() != FF_SUCCESS) {
        return nullptr;
    }
    return gPrototype;
}

// Codes that prefer the host's instance and fall back to the prototype.
CFFGLPluginManager* instanceOrPrototype(CFFGLPlugin* instance) {
    return instance != nullptr ? instance : prototype();
}

// The type that routes values: the prototype's declaration, or the instance's own when the
// prototype is gone. Never makes a prototype: hosts set values every frame, also after
// DEINITIALISE, and a prototype made then would run the init hook and outlive the library's use.
FFUInt32 parameterType(CFFGLPlugin& instance, FFUInt32 index) {
    const CFFGLPlugin* proto = gPrototype;
    return (proto != nullptr ? *proto : instance).GetParamType(index);
}

FFMixed instantiate(const FFGLViewportStruct* viewport) {
    CFFGLPluginInfo* info = CFFGLPluginInfo::Current();
    if (info == nullptr || viewport == nullptr) {
        return mixedUInt(FF_FAIL);
    }
    CFFGLPlugin* proto = prototype();
    if (proto == nullptr) {
        return mixedUInt(FF_FAIL);
    }
    std::unique_ptr<CFFGLPlugin> instance = makePlugin(*info);
    if (instance == nullptr) {
        return mixedUInt(FF_FAIL);
    }
    // Every declared default reaches the new instance before InitGL.
    for (FFUInt32 index = 0; index < proto->GetNumParams(); ++index) {
        const FFUInt32 type = proto->GetParamType(index);
        if (type == FF_FAIL) {
            continue; // a declaration that left a gap in the IDs
        }
        FFResult result = FF_FAIL;
        if (isTextType(type)) {
            result = instance->SetTextParameter(index, proto->GetParamDefaultString(index));
        } else {
            float value = 0.0f;
            proto->GetParamDefault(index, value);
            result = instance->SetFloatParameter(index, value);
        }
        if (result == FF_FAIL) {
            return mixedUInt(FF_FAIL);
        }
    }
    if (!ffgl::glLoader()()) {
        return mixedUInt(FF_FAIL);
    }
    FFResult result = FF_FAIL;
    try {
        result = instance->InitGL(viewport);
    } catch (...) {
        result = FF_FAIL;
    }
    if (result != FF_SUCCESS) {
        // Whatever InitGL made before failing is released while the host's context is current.
        instance->DeInitGL();
        return mixedUInt(FF_FAIL);
    }
    return mixedPointer(instance.release());
}

FFMixed deinstantiate(CFFGLPlugin* instance) {
    std::unique_ptr<CFFGLPlugin> owned(instance);
    if (owned->IsConnected()) {
        owned->Disconnect();
        owned->SetConnected(false);
    }
    owned->DeInitGL();
    return mixedUInt(FF_SUCCESS);
}

// Codes 50 and 51: copies up to maxToWrite bytes of text, without a terminator.
FFMixed writeString(GetStringStruct* request, const std::string& text) {
    if (request == nullptr || request->stringBuffer.address == nullptr ||
        request->stringBuffer.maxToWrite == 0) {
        return mixedUInt(FF_FAIL);
    }
    const size_t count = std::min<size_t>(request->stringBuffer.maxToWrite, text.size());
    std::memcpy(request->stringBuffer.address, text.data(), count);
    return mixedUInt(FF_SUCCESS);
}

FFMixed capability(FFUInt32 code) {
    const CFFGLPlugin* proto = prototype();
    if (proto == nullptr) {
        return mixedUInt(FF_FAIL);
    }
    switch (code) {
    case FF_CAP_SET_TIME:
        return mixedUInt(proto->IsTimeSupported() ? FF_TRUE : FF_FALSE);
    case FF_CAP_MINIMUM_INPUT_FRAMES:
        return mixedUInt(proto->GetMinInputs() < 0 ? FF_FALSE
                                                   : static_cast<FFUInt32>(proto->GetMinInputs()));
    case FF_CAP_MAXIMUM_INPUT_FRAMES:
        return mixedUInt(proto->GetMaxInputs() < 0 ? FF_FALSE
                                                   : static_cast<FFUInt32>(proto->GetMaxInputs()));
    case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
        return mixedUInt(proto->SupportsTopLeftTextureOrientation() ? FF_TRUE : FF_FALSE);
    default:
        return mixedUInt(FF_FALSE);
    }
}

FFMixed thumbnail(GetThumbnailStruct* request) {
    if (request == nullptr) {
        return mixedUInt(FF_FAIL);
    }
    const CFFGLThumbnailInfo* thumb = CFFGLThumbnailInfo::Current();
    if (thumb == nullptr || thumb->GetWidth() == 0) {
        request->width = 0;
        request->height = 0;
        return mixedUInt(FF_FAIL);
    }
    request->width = thumb->GetWidth();
    request->height = thumb->GetHeight();
    if (request->rgbaPixelBuffer != nullptr) {
        std::memcpy(request->rgbaPixelBuffer, thumb->GetPixels(),
                    size_t{thumb->GetWidth()} * thumb->GetHeight() * sizeof(FFUInt32));
    }
    return mixedUInt(FF_SUCCESS);
}

// Codes that need no instance.
FFMixed dispatchStatic(FFUInt32 code, FFMixed input, CFFGLPlugin* instance) {
    const FFUInt32 index = input.UIntValue;
    switch (code) {
    case FF_GET_INFO: {
        CFFGLPluginInfo* info = CFFGLPluginInfo::Current();
        return mixedPointer(info != nullptr ? info->GetPluginInfo() : nullptr);
    }
    case FF_GET_EXTENDED_INFO: {
        CFFGLPluginInfo* info = CFFGLPluginInfo::Current();
        return mixedPointer(info != nullptr ? info->GetPluginExtendedInfo() : nullptr);
    }
    case FF_INITIALISE_V2:
        return mixedUInt(initialise());
    case FF_DEINITIALISE:
        return mixedUInt(deinitialise());
    case FF_INSTANTIATE_GL:
        return instantiate(inputPointer<const FFGLViewportStruct>(input));
    case FF_GET_PLUGIN_CAPS:
        return capability(index);
    case FF_GET_THUMBNAIL:
        return thumbnail(inputPointer<GetThumbnailStruct>(input));
    default:
        break;
    }

    // Parameter metadata, answered by the prototype (or the instance where hosts may pass one).
    const CFFGLPlugin* proto = prototype();
    const CFFGLPluginManager* params = instanceOrPrototype(instance);
    if (proto == nullptr || params == nullptr) {
        return failureFor(code);
    }
    switch (code) {
    case FF_GET_NUM_PARAMETERS:
        return mixedUInt(proto->GetNumParams());
    case FF_GET_PARAMETER_NAME:
        return mixedPointer(proto->GetParamName(index));
    case FF_GET_PARAMETER_DEFAULT: {
        const FFUInt32 type = proto->GetParamType(index);
        if (type == FF_FAIL) {
            return mixedUInt(FF_FAIL);
        }
        if (isTextType(type)) {
            return mixedPointer(proto->GetParamDefaultString(index));
        }
        float value = 0.0f;
        proto->GetParamDefault(index, value);
        return mixedFloat(value);
    }
    case FF_GET_PARAMETER_TYPE:
        return mixedUInt(proto->GetParamType(index));
    case FF_GET_PARAMETER_USAGE:
        return mixedUInt(proto->GetParamUsage(index));
    case FF_GET_PLUGIN_SHORT_NAME:
        return mixedPointer(const_cast<CFFGLPlugin*>(proto)->GetShortName());
    case FF_GET_NUM_PARAMETER_ELEMENTS:
        return mixedUInt(params->GetNumParamElements(index));
    case FF_GET_PARAMETER_ELEMENT_NAME: {
        const auto* request = inputPointer<const GetParameterElementNameStruct>(input);
        if (request == nullptr) {
            return mixedPointer(nullptr);
        }
        return mixedPointer(
            params->GetParamElementName(request->ParameterNumber, request->ElementNumber));
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        const auto* request = inputPointer<const GetParameterElementValueStruct>(input);
        float value = 0.0f;
        if (request == nullptr || !params->GetParamElementValue(request->ParameterNumber,
                                                                request->ElementNumber, value)) {
            return mixedUInt(FF_FAIL);
        }
        return mixedFloat(value);
    }
    case FF_GET_PRAMETER_VISIBILITY:
        return mixedUInt(params->GetParamVisibility(index));
    case FF_GET_RANGE: {
        auto* request = inputPointer<GetRangeStruct>(input);
        if (request == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        request->range = proto->GetParamRange(request->parameterNumber);
        return mixedUInt(FF_SUCCESS);
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
        return mixedUInt(proto->GetNumFileParamExtensions(index));
    case FF_GET_FILE_PARAMETER_EXTENSION: {
        const auto* request = inputPointer<const GetFileParameterExtensionStruct>(input);
        if (request == nullptr) {
            return mixedPointer(nullptr);
        }
        return mixedPointer(
            proto->GetFileParamExtension(request->ParameterNumber, request->ExtensionNumber));
    }
    case FF_GET_NUM_ELEMENT_SEPARATORS:
        return mixedUInt(proto->GetNumElementSeparators(index));
    case FF_GET_SEPARATOR_ELEMENT_INDEX: {
        const auto* request = inputPointer<const GetSeparatorElementIndexStruct>(input);
        if (request == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        return mixedUInt(
            proto->GetSeparatorElementIndex(request->ParameterNumber, request->SeparatorIndex));
    }
    case FF_GET_PARAM_GROUP: {
        auto* request = inputPointer<GetStringStruct>(input);
        if (request == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        return writeString(request, proto->GetParamGroup(request->parameterNumber));
    }
    default:
        return mixedUInt(FF_FAIL);
    }
}

// Codes that act on one instance.
FFMixed dispatchInstance(FFUInt32 code, FFMixed input, CFFGLPlugin& instance) {
    const FFUInt32 index = input.UIntValue;
    switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
        return mixedPointer(instance.GetParameterDisplay(index));
    case FF_SET_PARAMETER: {
        const auto* request = inputPointer<const SetParameterStruct>(input);
        if (request == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        const FFUInt32 number = request->ParameterNumber;
        if (isTextType(parameterType(instance, number))) {
            return mixedUInt(instance.SetTextParameter(
                number, static_cast<const char*>(request->NewParameterValue.PointerValue)));
        }
        return mixedUInt(
            instance.SetFloatParameter(number, mixedToFloat(request->NewParameterValue)));
    }
    case FF_GET_PARAMETER:
        if (isTextType(parameterType(instance, index))) {
            return mixedPointer(instance.GetTextParameter(index));
        }
        return mixedFloat(instance.GetFloatParameter(index));
    case FF_GET_INPUT_STATUS:
        return mixedUInt(instance.GetInputStatus(index));
    case FF_PROCESS_OPENGL: {
        auto* data = inputPointer<ProcessOpenGLStruct>(input);
        if (data == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        if (!instance.IsConnected()) {
            instance.Connect();
            instance.SetConnected(true);
        }
        return mixedUInt(instance.ProcessOpenGL(data));
    }
    case FF_DEINSTANTIATE_GL:
        return deinstantiate(&instance);
    case FF_SET_TIME: {
        const auto* time = inputPointer<const double>(input);
        if (time == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        return mixedUInt(instance.SetTime(*time));
    }
    case FF_CONNECT: {
        const FFResult result = instance.Connect();
        if (result == FF_SUCCESS) {
            instance.SetConnected(true);
        }
        return mixedUInt(result);
    }
    case FF_DISCONNECT: {
        const FFResult result = instance.Disconnect();
        if (result == FF_SUCCESS) {
            instance.SetConnected(false);
        }
        return mixedUInt(result);
    }
    case FF_RESIZE: {
        const auto* viewport = inputPointer<const FFGLViewportStruct>(input);
        if (viewport == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        return mixedUInt(instance.Resize(viewport));
    }
    case FF_SET_PARAMETER_ELEMENT_VALUE: {
        const auto* request = inputPointer<const SetParameterElementValueStruct>(input);
        if (request == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        return mixedUInt(instance.SetParamElementValue(request->ParameterNumber,
                                                       request->ElementNumber,
                                                       mixedToFloat(request->NewParameterValue)));
    }
    case FF_SET_BEATINFO: {
        const auto* beat = inputPointer<const SetBeatinfoStruct>(input);
        if (beat == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        instance.SetBeatInfo(beat->bpm, beat->barPhase);
        return mixedUInt(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
        const auto* host = inputPointer<const SetHostinfoStruct>(input);
        if (host == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        instance.SetHostInfo(host->name, host->version);
        return mixedUInt(FF_SUCCESS);
    }
    case FF_SET_SAMPLERATE:
        instance.SetSampleRate(index);
        return mixedUInt(FF_SUCCESS);
    case FF_GET_PARAMETER_EVENTS: {
        auto* request = inputPointer<GetParamEventsStruct>(input);
        if (request == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        request->numEvents = request->events == nullptr
                                 ? instance.GetNumPendingParamEvents()
                                 : instance.TakeParamEvents(request->events, request->numEvents);
        return mixedUInt(FF_SUCCESS);
    }
    case FF_ENABLE_PLUGIN_CAP:
        return mixedUInt(instance.EnablePluginCap(index));
    case FF_GET_PARAM_DISPLAY_NAME: {
        auto* request = inputPointer<GetStringStruct>(input);
        if (request == nullptr) {
            return mixedUInt(FF_FAIL);
        }
        return writeString(request, instance.GetParamDisplayName(request->parameterNumber));
    }
    default:
        return mixedUInt(FF_FAIL);
    }
}

bool needsInstance(FFUInt32 code) {
    switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
    case FF_SET_PARAMETER:
    case FF_GET_PARAMETER:
    case FF_GET_INPUT_STATUS:
    case FF_PROCESS_OPENGL:
    case FF_DEINSTANTIATE_GL:
    case FF_SET_TIME:
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_RESIZE:
    case FF_SET_PARAMETER_ELEMENT_VALUE:
    case FF_SET_BEATINFO:
    case FF_SET_HOSTINFO:
    case FF_SET_SAMPLERATE:
    case FF_GET_PARAMETER_EVENTS:
    case FF_ENABLE_PLUGIN_CAP:
    case FF_GET_PARAM_DISPLAY_NAME:
        return true;
    default:
        return false;
    }
}

// Codes that take the instance only when the host passes one; all others ignore it.
bool usesOptionalInstance(FFUInt32 code) {
    return code == FF_GET_NUM_PARAMETER_ELEMENTS || code == FF_GET_PARAMETER_ELEMENT_NAME ||
           code == FF_GET_PARAMETER_ELEMENT_VALUE || code == FF_GET_PRAMETER_VISIBILITY;
}

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID instanceId) {
    auto* instance = static_cast<CFFGLPlugin*>(instanceId);
    if (needsInstance(code)) {
        if (instance == nullptr) {
            // Also the display code's answer: FF_FAIL widened to a pointer.
            return mixedUInt(FF_FAIL);
        }
        return dispatchInstance(code, input, *instance);
    }
    return dispatchStatic(code, input, usesOptionalInstance(code) ? instance : nullptr);
}

} // namespace

FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                       FFInstanceID instanceID) {
    // No C++ exception may reach the host: it has no way to catch one.
    try {
        return dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        return failureFor(functionCode);
    }
}
