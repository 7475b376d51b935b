// One plug-in library loaded the way FFGL hosts load it: open the module, resolve plugMain and
// SetLogCallback, install the host's log callback, then talk to it only through function codes.
// The metadata queries below are the ones hosts make before they instantiate anything.
//
// Threads: load and unload on one thread while no other thread uses the library; everything in
// between is const and may be called from any thread, each function code only from the thread
// plugMain allows for it (the queries here are all any-thread codes).
#pragma once

#include "ffgl/ffgl_types.h"
#include "host/shared_library.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

// FFMixed values packed as the plug-in's side packs them (ffgl/ffgl_types.h).
using ffgl::mixedFloat;
using ffgl::mixedPointer;
using ffgl::mixedUInt;
float floatFromBits(FFUInt32 bits);
// Pointer answers fail either as NULL or as FF_FAIL widened to a pointer.
bool isFailedPointer(FFMixed answer);

struct ParameterInfo {
    FFUInt32 index = 0;
    std::string name; // at most 16 characters, as hosts read it
    FFUInt32 type = FF_FAIL;
    float defaultValue = 0.0f; // float bits of code 6
    std::string group;         // empty when ungrouped
    FFUInt32 usage = FF_FAIL;
    RangeStruct range{0.0f, 1.0f};
    std::vector<std::string> elementNames; // option parameters only
    std::vector<float> elementValues;
};

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary(); // unloads (as unload()); call deinitialise() first if initialised
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // One thread, nothing else using the library: opens the module, resolves the exports and
    // installs HostLog's callback when the plug-in offers SetLogCallback.
    bool load(const std::string& path, std::string& error);
    // One thread, nothing else using the library: removes the log callback first.
    void unload();
    bool isLoaded() const { return plugMain_ != nullptr; }                // any thread
    bool hasSetLogCallback() const { return setLogCallback_ != nullptr; } // any thread
    void setLogCallback(FFLogCallback callback) const; // any thread; no-op without the export

    // The raw entry point, for calls the helpers below do not cover (misuse tests, new codes).
    // Any thread the code allows: the host GL thread, context current, for the GL codes.
    FFMixed call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) const;
    FFUInt32 callUInt(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) const {
        return call(code, input, instance).UIntValue;
    }

    // Any thread, as every query below. Code 0 and 13: null when the plug-in answers a failed
    // pointer.
    const PluginInfoStruct* info() const;
    const PluginExtendedInfoStruct* extendedInfo() const;
    FFResult initialise() const;                        // code 34
    FFResult deinitialise() const;                      // code 2
    FFUInt32 capability(FFUInt32 capabilityCode) const; // code 10

    FFUInt32 parameterCount() const;                                // code 4; FF_FAIL on failure
    std::optional<std::string> parameterName(FFUInt32 index) const; // code 5, ≤ 16 characters
    FFUInt32 parameterType(FFUInt32 index) const;                   // code 15
    FFUInt32 parameterDefaultBits(FFUInt32 index) const; // code 6 (float bits or FF_FAIL)
    float parameterDefault(FFUInt32 index) const {
        return floatFromBits(parameterDefaultBits(index));
    }
    FFUInt32 parameterUsage(FFUInt32 index) const;                   // code 32
    std::optional<std::string> parameterGroup(FFUInt32 index) const; // code 50; nullopt on FF_FAIL
    RangeStruct parameterRange(FFUInt32 index) const;                // code 41
    // Codes 31, 35, 36: from the instance when one is given, otherwise from the prototype.
    FFUInt32 elementCount(FFUInt32 index, FFInstanceID instance = nullptr) const;
    std::optional<std::string> elementName(FFUInt32 index, FFUInt32 element,
                                           FFInstanceID instance = nullptr) const;
    FFUInt32 elementValueBits(FFUInt32 index, FFUInt32 element,
                              FFInstanceID instance = nullptr) const;

    // Everything a host reads about one parameter, and about all of them.
    ParameterInfo parameter(FFUInt32 index) const;
    std::vector<ParameterInfo> parameters() const; // empty when the count fails

    // The index of the parameter with this name, or FF_FAIL.
    FFUInt32 findParameter(const std::string& name) const;

private:
    SharedLibrary library_;
    FFPlugMainFunc plugMain_ = nullptr;
    FFSetLogCallbackFunc setLogCallback_ = nullptr;
};

} // namespace host
