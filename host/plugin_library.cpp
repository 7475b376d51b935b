/*
 * Loads a plug-in module, keeps its plugMain and optional SetLogCallback exports, and turns
 * function codes into typed queries. Every query goes through call(), which answers FF_FAIL while
 * nothing is loaded. Pointer answers are screened with isFailedPointer, so both NULL and FF_FAIL
 * become null or nullopt. parameter() gathers the per-index queries into one ParameterInfo, and
 * parameters() and findParameter() walk the indices from 0 up to the reported count.
 */
#include "host/plugin_library.h"

#include "host/host_log.h"

#include <array>
#include <bit>
#include <cstring>

namespace host {

float floatFromBits(FFUInt32 bits) {
    // The plug-in returns a float's bits in an unsigned answer; bit_cast reads them back unchanged
    // instead of converting the integer's value.
    return std::bit_cast<float>(bits);
}

bool isFailedPointer(FFMixed answer) {
    // Testing UIntValue as well catches FF_FAIL widened into the pointer field, which a plain null
    // test would let through as an address.
    return answer.PointerValue == nullptr || answer.UIntValue == FF_FAIL;
}

PluginLibrary::~PluginLibrary() {
    unload();
}

bool PluginLibrary::load(const std::string& path, std::string& error) {
    // Unloading first lets one object be reloaded from another path; the previous module and its
    // callback are dropped before the new one opens.
    unload();
    if (!library_.open(path, error)) {
        return false;
    }
    plugMain_ = reinterpret_cast<FFPlugMainFunc>(library_.symbol("plugMain"));
    setLogCallback_ = reinterpret_cast<FFSetLogCallbackFunc>(library_.symbol("SetLogCallback"));
    if (plugMain_ == nullptr) {
        error = path + " has no plugMain";
        // Without plugMain nothing can be called, so the module is closed and both exports are
        // cleared, leaving isLoaded() false.
        library_.close();
        setLogCallback_ = nullptr;
        return false;
    }
    // Hosts install the callback once, right after loading and before initialising.
    setLogCallback(HostLog::callback());
    return true;
}

void PluginLibrary::unload() {
    if (!library_.isOpen()) {
        return;
    }
    // The callback is cleared while the module is still open, because setLogCallback_ points into
    // that module and cannot be called after close.
    setLogCallback(nullptr);
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
    library_.close();
}

void PluginLibrary::setLogCallback(FFLogCallback callback) const {
    if (setLogCallback_ != nullptr) {
        setLogCallback_(callback);
    }
}

FFMixed PluginLibrary::call(FFUInt32 code, FFMixed input, FFInstanceID instance) const {
    if (plugMain_ == nullptr) {
        // Answering FF_FAIL here means every helper falls back to its failure value when no module
        // is loaded.
        return mixedUInt(FF_FAIL);
    }
    return plugMain_(code, input, instance);
}

const PluginInfoStruct* PluginLibrary::info() const {
    const FFMixed answer = call(FF_GET_INFO, mixedUInt(0));
    return isFailedPointer(answer) ? nullptr : static_cast<PluginInfoStruct*>(answer.PointerValue);
}

const PluginExtendedInfoStruct* PluginLibrary::extendedInfo() const {
    const FFMixed answer = call(FF_GET_EXTENDED_INFO, mixedUInt(0));
    return isFailedPointer(answer) ? nullptr
                                   : static_cast<PluginExtendedInfoStruct*>(answer.PointerValue);
}

FFResult PluginLibrary::initialise() const {
    return callUInt(FF_INITIALISE_V2, mixedUInt(0));
}

FFResult PluginLibrary::deinitialise() const {
    return callUInt(FF_DEINITIALISE, mixedUInt(0));
}

FFUInt32 PluginLibrary::capability(FFUInt32 capabilityCode) const {
    return callUInt(FF_GET_PLUGIN_CAPS, mixedUInt(capabilityCode));
}

FFUInt32 PluginLibrary::parameterCount() const {
    return callUInt(FF_GET_NUM_PARAMETERS, mixedUInt(0));
}

std::optional<std::string> PluginLibrary::parameterName(FFUInt32 index) const {
    const FFMixed answer = call(FF_GET_PARAMETER_NAME, mixedUInt(index));
    if (isFailedPointer(answer)) {
        return std::nullopt;
    }
    // Older plug-ins return a 16-byte field with no terminator when the name fills it.
    const auto* name = static_cast<const char*>(answer.PointerValue);
    // strnlen stops at 16, so a full 16-byte field with no terminator yields its 16 characters and
    // nothing beyond them is read.
    return std::string(name, strnlen(name, 16));
}

FFUInt32 PluginLibrary::parameterType(FFUInt32 index) const {
    return callUInt(FF_GET_PARAMETER_TYPE, mixedUInt(index));
}

FFUInt32 PluginLibrary::parameterDefaultBits(FFUInt32 index) const {
    return callUInt(FF_GET_PARAMETER_DEFAULT, mixedUInt(index));
}

FFUInt32 PluginLibrary::parameterUsage(FFUInt32 index) const {
    return callUInt(FF_GET_PARAMETER_USAGE, mixedUInt(index));
}

std::optional<std::string> PluginLibrary::parameterGroup(FFUInt32 index) const {
    // The plug-in copies up to maxToWrite bytes and never a terminator: keep one spare byte.
    std::array<char, 257> text{};
    GetStringStruct query{};
    query.parameterNumber = index;
    query.stringBuffer.address = text.data();
    // Allowing 256 bytes into a zeroed 257-byte array keeps text[256] at 0, so a group name that
    // fills the whole allowance still ends; strnlen caps the length at 256 either way.
    query.stringBuffer.maxToWrite = static_cast<FFUInt32>(text.size() - 1);
    if (callUInt(FF_GET_PARAM_GROUP, mixedPointer(&query)) != FF_SUCCESS) {
        return std::nullopt;
    }
    return std::string(text.data(), strnlen(text.data(), text.size() - 1));
}

RangeStruct PluginLibrary::parameterRange(FFUInt32 index) const {
    GetRangeStruct query{};
    query.parameterNumber = index;
    // The range is preset to 0..1 and the answer is ignored, so a plug-in that never writes the
    // struct leaves that default.
    query.range = {0.0f, 1.0f};
    call(FF_GET_RANGE, mixedPointer(&query));
    return query.range;
}

FFUInt32 PluginLibrary::elementCount(FFUInt32 index, FFInstanceID instance) const {
    return callUInt(FF_GET_NUM_PARAMETER_ELEMENTS, mixedUInt(index), instance);
}

std::optional<std::string> PluginLibrary::elementName(FFUInt32 index, FFUInt32 element,
                                                      FFInstanceID instance) const {
    GetParameterElementNameStruct query{index, element};
    const FFMixed answer = call(FF_GET_PARAMETER_ELEMENT_NAME, mixedPointer(&query), instance);
    if (isFailedPointer(answer)) {
        return std::nullopt;
    }
    return std::string(static_cast<const char*>(answer.PointerValue));
}

FFUInt32 PluginLibrary::elementValueBits(FFUInt32 index, FFUInt32 element,
                                         FFInstanceID instance) const {
    GetParameterElementValueStruct query{index, element};
    return callUInt(FF_GET_PARAMETER_ELEMENT_VALUE, mixedPointer(&query), instance);
}

ParameterInfo PluginLibrary::parameter(FFUInt32 index) const {
    ParameterInfo info;
    info.index = index;
    info.name = parameterName(index).value_or(std::string());
    info.type = parameterType(index);
    info.defaultValue = parameterDefault(index);
    info.group = parameterGroup(index).value_or(std::string());
    info.usage = parameterUsage(index);
    info.range = parameterRange(index);
    if (info.type == FF_TYPE_OPTION) {
        const FFUInt32 count = elementCount(index);
        // A count of FF_FAIL ends the loop at once, leaving both option lists empty instead of
        // walking that many indices.
        for (FFUInt32 e = 0; count != FF_FAIL && e < count; ++e) {
            info.elementNames.push_back(elementName(index, e).value_or(std::string()));
            info.elementValues.push_back(floatFromBits(elementValueBits(index, e)));
        }
    }
    return info;
}

std::vector<ParameterInfo> PluginLibrary::parameters() const {
    std::vector<ParameterInfo> all;
    const FFUInt32 count = parameterCount();
    if (count == FF_FAIL) {
        return all;
    }
    for (FFUInt32 i = 0; i < count; ++i) {
        all.push_back(parameter(i));
    }
    return all;
}

FFUInt32 PluginLibrary::findParameter(const std::string& name) const {
    const FFUInt32 count = parameterCount();
    for (FFUInt32 i = 0; count != FF_FAIL && i < count; ++i) {
        // A nullopt name compares unequal to every string, so an index whose name query fails is
        // skipped.
        if (parameterName(i) == name) {
            return i;
        }
    }
    return FF_FAIL;
}

} // namespace host
