// The parameter store every plug-in derives from: records declared in the constructor and the
// queries the dispatcher answers from them. Any thread: the declarations are made in the
// constructor, before the object is shared; the calls that change a record later (element values,
// visibility, display names, pending events) come from one host thread at a time.
#pragma once

#include "ffgl/ffgl_types.h"

#include <string>
#include <vector>

class CFFGLPluginManager {
public:
    struct ParamElement {
        std::string name;
        float value = 0.0f;
    };

    // One declared parameter. Hosts address it by ID, which need not match declaration order.
    struct ParamInfo {
        FFUInt32 id = 0;
        std::string name;
        std::string displayName;
        FFUInt32 type = FF_TYPE_STANDARD;
        std::vector<ParamElement> elements;
        std::vector<FFUInt32> separators; // element indices a separator is drawn before
        FFUInt32 usage = FF_USAGE_STANDARD;
        bool visible = true;
        RangeStruct range = {0.0f, 1.0f};
        float defaultFloat = 0.0f;
        std::string defaultString;
        std::vector<std::string> fileExtensions;
        FFUInt64 pendingEvents = 0;
        std::string group;
    };

    CFFGLPluginManager() = default;
    virtual ~CFFGLPluginManager() = default;
    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

    // Queries. Unknown IDs give the answers the host interface defines for them.
    FFUInt32 GetNumParams() const { return static_cast<FFUInt32>(params_.size()); }
    const char* GetParamName(FFUInt32 id) const;                          // null if unknown
    FFUInt32 GetParamType(FFUInt32 id) const;                             // FF_FAIL if unknown
    bool GetParamDefault(FFUInt32 id, float& value) const;                // false if unknown
    const char* GetParamDefaultString(FFUInt32 id) const;                 // null if unknown
    FFUInt32 GetNumParamElements(FFUInt32 id) const;                      // FF_FAIL if unknown
    const char* GetParamElementName(FFUInt32 id, FFUInt32 element) const; // null if unknown
    bool GetParamElementValue(FFUInt32 id, FFUInt32 element, float& value) const;
    FFResult SetParamElementValue(FFUInt32 id, FFUInt32 element, float value);
    FFUInt32 GetParamUsage(FFUInt32 id) const;                 // FF_FAIL if unknown
    RangeStruct GetParamRange(FFUInt32 id) const;              // {0, 1} if unknown
    const std::string& GetParamGroup(FFUInt32 id) const;       // empty if unknown
    const std::string& GetParamDisplayName(FFUInt32 id) const; // empty if unknown
    FFUInt32 GetParamVisibility(FFUInt32 id) const;            // FF_TRUE / FF_FALSE / FF_FAIL
    FFUInt32 GetNumFileParamExtensions(FFUInt32 id) const;     // 0 if unknown
    const char* GetFileParamExtension(FFUInt32 id, FFUInt32 extension) const; // null if unknown
    FFUInt32 GetNumElementSeparators(FFUInt32 id) const;                      // 0 if unknown
    FFUInt32 GetSeparatorElementIndex(FFUInt32 id, FFUInt32 separator) const; // FF_FAIL if unknown

    int GetMinInputs() const { return minInputs_; }
    int GetMaxInputs() const { return maxInputs_; }
    bool IsTimeSupported() const { return timeSupported_; }

    // Records with pending event flags.
    FFUInt32 GetNumPendingParamEvents() const;
    // Writes up to capacity events in declaration order, clears what it wrote, returns the count.
    FFUInt32 TakeParamEvents(ParamEventStruct* events, FFUInt32 capacity);

protected:
    // Declaration calls, made in the plug-in's constructor (prototype and instances alike).
    void SetParamInfo(FFUInt32 id, const char* name, FFUInt32 type, float defaultValue);
    void SetParamInfo(FFUInt32 id, const char* name, FFUInt32 type, bool defaultValue);
    void SetParamInfo(FFUInt32 id, const char* name, FFUInt32 type, const char* defaultValue);
    void SetBufferParamInfo(FFUInt32 id, const char* name, FFUInt32 numElements, FFUInt32 usage);
    void SetOptionParamInfo(FFUInt32 id, const char* name, FFUInt32 numElements,
                            float defaultValue);
    void SetParamElementInfo(FFUInt32 id, FFUInt32 element, const char* name, float value);
    void AddElementSeparator(FFUInt32 id, FFUInt32 beforeElement);
    void SetFileParamInfo(FFUInt32 id, const char* name, std::vector<std::string> extensions,
                          const char* defaultPath);
    void SetParamVisibility(FFUInt32 id, bool visible, bool raiseEvent);
    void SetParamRange(FFUInt32 id, float min, float max);
    void SetParamGroup(FFUInt32 id, const char* group);
    void SetParamDisplayName(FFUInt32 id, const char* displayName, bool raiseEvent);
    void SetParamElements(FFUInt32 id, std::vector<std::string> names, std::vector<float> values,
                          bool raiseEvent);
    void RaiseParamEvent(FFUInt32 id, FFUInt64 flags);
    void SetMinInputs(int count) { minInputs_ = count; }
    void SetMaxInputs(int count) { maxInputs_ = count; }
    void SetTimeSupported(bool supported) { timeSupported_ = supported; }

    // The record of a declared parameter, null if unknown.
    ParamInfo* FindParamInfo(FFUInt32 id);
    const ParamInfo* FindParamInfo(FFUInt32 id) const;

private:
    ParamInfo& AddParam(FFUInt32 id, const char* name, FFUInt32 type);

    std::vector<ParamInfo> params_; // declaration order
    int minInputs_ = 0;
    int maxInputs_ = 0;
    bool timeSupported_ = true;
};
