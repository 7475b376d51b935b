/*
 * Keeps the declared parameters as a vector of records in declaration order and answers every
 * query by a linear search on the ID. Declaration calls append a record through AddParam, while
 * the later setters only touch a record that already exists and silently ignore unknown IDs.
 * Setters that take raiseEvent OR a flag into the record's pendingEvents, which
 * GetNumPendingParamEvents counts and TakeParamEvents drains.
 */
#include "ffgl/plugin_manager.h"

#include <algorithm>
#include <utility>

namespace {

// Shared empty string, so GetParamGroup and GetParamDisplayName can return a reference for unknown
// IDs; it lives for the whole program.
const std::string kEmpty;

std::string textOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

CFFGLPluginManager::ParamInfo& CFFGLPluginManager::AddParam(FFUInt32 id, const char* name,
                                                            FFUInt32 type) {
    // emplace_back may reallocate, so pointers and references from earlier FindParamInfo or
    // AddParam calls must not be held across another declaration.
    ParamInfo& info = params_.emplace_back();
    info.id = id;
    info.name = textOrEmpty(name);
    info.type = type;
    return info;
}

CFFGLPluginManager::ParamInfo* CFFGLPluginManager::FindParamInfo(FFUInt32 id) {
    // The first record wins: a second declaration of the same ID is counted but never found.
    for (ParamInfo& info : params_) {
        if (info.id == id) {
            return &info;
        }
    }
    return nullptr;
}

const CFFGLPluginManager::ParamInfo* CFFGLPluginManager::FindParamInfo(FFUInt32 id) const {
    // The const overload reuses the mutable search and hands the record back as const, so nothing
    // is written through it.
    return const_cast<CFFGLPluginManager*>(this)->FindParamInfo(id);
}

void CFFGLPluginManager::SetParamInfo(FFUInt32 id, const char* name, FFUInt32 type,
                                      float defaultValue) {
    ParamInfo& info = AddParam(id, name, type);
    // A float parameter carries one element, so GetNumParamElements answers 1 for it.
    info.elements.resize(1);
    info.usage = FF_USAGE_STANDARD;
    // Only standard parameters are clamped: a default of 1.5 becomes 1.0 for FF_TYPE_STANDARD but
    // stays 1.5 for other types.
    info.defaultFloat =
        type == FF_TYPE_STANDARD ? std::clamp(defaultValue, 0.0f, 1.0f) : defaultValue;
}

void CFFGLPluginManager::SetParamInfo(FFUInt32 id, const char* name, FFUInt32 type,
                                      bool defaultValue) {
    ParamInfo& info = AddParam(id, name, type);
    // true maps to 1.0 and false to 0.0; no element is created here, so GetNumParamElements
    // answers 0 for this record.
    info.defaultFloat = defaultValue ? 1.0f : 0.0f;
}

void CFFGLPluginManager::SetParamInfo(FFUInt32 id, const char* name, FFUInt32 type,
                                      const char* defaultValue) {
    ParamInfo& info = AddParam(id, name, type);
    info.elements.resize(1);
    info.usage = FF_USAGE_STANDARD;
    info.defaultString = textOrEmpty(defaultValue);
}

void CFFGLPluginManager::SetBufferParamInfo(FFUInt32 id, const char* name, FFUInt32 numElements,
                                            FFUInt32 usage) {
    ParamInfo& info = AddParam(id, name, FF_TYPE_BUFFER);
    // A buffer starts with numElements unnamed, zero-valued elements, which SetParamElementValue
    // fills later.
    info.elements.resize(numElements);
    info.usage = usage;
}

void CFFGLPluginManager::SetOptionParamInfo(FFUInt32 id, const char* name, FFUInt32 numElements,
                                            float defaultValue) {
    ParamInfo& info = AddParam(id, name, FF_TYPE_OPTION);
    // The option list starts with numElements blank entries, named afterwards by
    // SetParamElementInfo; the default is stored as given and is not checked against the elements.
    info.elements.resize(numElements);
    info.usage = FF_USAGE_STANDARD;
    info.defaultFloat = defaultValue;
}

void CFFGLPluginManager::SetParamElementInfo(FFUInt32 id, FFUInt32 element, const char* name,
                                             float value) {
    ParamInfo* info = FindParamInfo(id);
    // Element indices past the declared count are dropped, so SetParamElementInfo must follow the
    // declaration that sized the list.
    if (info == nullptr || element >= info->elements.size()) {
        return;
    }
    info->elements[element] = {textOrEmpty(name), value};
}

void CFFGLPluginManager::AddElementSeparator(FFUInt32 id, FFUInt32 beforeElement) {
    if (ParamInfo* info = FindParamInfo(id)) {
        // The index is not checked against the element count, and the same index may be added
        // twice.
        info->separators.push_back(beforeElement);
    }
}

void CFFGLPluginManager::SetFileParamInfo(FFUInt32 id, const char* name,
                                          std::vector<std::string> extensions,
                                          const char* defaultPath) {
    // A file parameter has no elements; its extensions and default path answer the file-specific
    // queries.
    ParamInfo& info = AddParam(id, name, FF_TYPE_FILE);
    info.usage = FF_USAGE_STANDARD;
    info.fileExtensions = std::move(extensions);
    info.defaultString = textOrEmpty(defaultPath);
}

void CFFGLPluginManager::SetParamVisibility(FFUInt32 id, bool visible, bool raiseEvent) {
    ParamInfo* info = FindParamInfo(id);
    if (info == nullptr) {
        return;
    }
    // An event is raised only on a real change: hiding a parameter that is already hidden leaves
    // pendingEvents as it was.
    const bool changed = info->visible != visible;
    info->visible = visible;
    if (changed && raiseEvent) {
        info->pendingEvents |= FF_EVENT_FLAG_VISIBILITY;
    }
}

void CFFGLPluginManager::SetParamRange(FFUInt32 id, float min, float max) {
    if (ParamInfo* info = FindParamInfo(id)) {
        info->range = {min, max};
    }
}

void CFFGLPluginManager::SetParamGroup(FFUInt32 id, const char* group) {
    if (ParamInfo* info = FindParamInfo(id)) {
        info->group = textOrEmpty(group);
    }
}

void CFFGLPluginManager::SetParamDisplayName(FFUInt32 id, const char* displayName,
                                             bool raiseEvent) {
    ParamInfo* info = FindParamInfo(id);
    if (info == nullptr) {
        return;
    }
    std::string text = textOrEmpty(displayName);
    // A null and an empty display name compare equal here, since both become an empty string.
    const bool changed = info->displayName != text;
    info->displayName = std::move(text);
    if (changed && raiseEvent) {
        info->pendingEvents |= FF_EVENT_FLAG_DISPLAY_NAME;
    }
}

void CFFGLPluginManager::SetParamElements(FFUInt32 id, std::vector<std::string> names,
                                          std::vector<float> values, bool raiseEvent) {
    ParamInfo* info = FindParamInfo(id);
    // Replacing elements is allowed only for option parameters and needs one value per name; e.g.
    // three names with two values change nothing.
    if (info == nullptr || info->type != FF_TYPE_OPTION || names.size() != values.size()) {
        return;
    }
    info->elements.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        info->elements.push_back({std::move(names[i]), values[i]});
    }
    // Unlike visibility and display name, this event is raised even when the new list equals the
    // old one.
    if (raiseEvent) {
        info->pendingEvents |= FF_EVENT_FLAG_ELEMENTS;
    }
}

void CFFGLPluginManager::RaiseParamEvent(FFUInt32 id, FFUInt64 flags) {
    if (ParamInfo* info = FindParamInfo(id)) {
        // Flags accumulate by OR until TakeParamEvents clears them, so several raises before a
        // take reach the host as one event for the record.
        info->pendingEvents |= flags;
    }
}

const char* CFFGLPluginManager::GetParamName(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? info->name.c_str() : nullptr;
}

FFUInt32 CFFGLPluginManager::GetParamType(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? info->type : FF_FAIL;
}

bool CFFGLPluginManager::GetParamDefault(FFUInt32 id, float& value) const {
    const ParamInfo* info = FindParamInfo(id);
    if (info == nullptr) {
        return false;
    }
    value = info->defaultFloat;
    return true;
}

const char* CFFGLPluginManager::GetParamDefaultString(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? info->defaultString.c_str() : nullptr;
}

FFUInt32 CFFGLPluginManager::GetNumParamElements(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? static_cast<FFUInt32>(info->elements.size()) : FF_FAIL;
}

const char* CFFGLPluginManager::GetParamElementName(FFUInt32 id, FFUInt32 element) const {
    const ParamInfo* info = FindParamInfo(id);
    if (info == nullptr || element >= info->elements.size()) {
        return nullptr;
    }
    return info->elements[element].name.c_str();
}

bool CFFGLPluginManager::GetParamElementValue(FFUInt32 id, FFUInt32 element, float& value) const {
    const ParamInfo* info = FindParamInfo(id);
    if (info == nullptr || element >= info->elements.size()) {
        return false;
    }
    value = info->elements[element].value;
    return true;
}

FFResult CFFGLPluginManager::SetParamElementValue(FFUInt32 id, FFUInt32 element, float value) {
    ParamInfo* info = FindParamInfo(id);
    if (info == nullptr || element >= info->elements.size()) {
        return FF_FAIL;
    }
    info->elements[element].value = value;
    return FF_SUCCESS;
}

FFUInt32 CFFGLPluginManager::GetParamUsage(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? info->usage : FF_FAIL;
}

RangeStruct CFFGLPluginManager::GetParamRange(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    // An unknown ID answers the range 0..1, the same as a record that never had SetParamRange
    // called.
    return info != nullptr ? info->range : RangeStruct{0.0f, 1.0f};
}

const std::string& CFFGLPluginManager::GetParamGroup(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? info->group : kEmpty;
}

const std::string& CFFGLPluginManager::GetParamDisplayName(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? info->displayName : kEmpty;
}

FFUInt32 CFFGLPluginManager::GetParamVisibility(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    if (info == nullptr) {
        return FF_FAIL;
    }
    return info->visible ? FF_TRUE : FF_FALSE;
}

FFUInt32 CFFGLPluginManager::GetNumFileParamExtensions(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? static_cast<FFUInt32>(info->fileExtensions.size()) : 0;
}

const char* CFFGLPluginManager::GetFileParamExtension(FFUInt32 id, FFUInt32 extension) const {
    const ParamInfo* info = FindParamInfo(id);
    if (info == nullptr || extension >= info->fileExtensions.size()) {
        return nullptr;
    }
    return info->fileExtensions[extension].c_str();
}

FFUInt32 CFFGLPluginManager::GetNumElementSeparators(FFUInt32 id) const {
    const ParamInfo* info = FindParamInfo(id);
    return info != nullptr ? static_cast<FFUInt32>(info->separators.size()) : 0;
}

FFUInt32 CFFGLPluginManager::GetSeparatorElementIndex(FFUInt32 id, FFUInt32 separator) const {
    const ParamInfo* info = FindParamInfo(id);
    if (info == nullptr || separator >= info->separators.size()) {
        return FF_FAIL;
    }
    return info->separators[separator];
}

FFUInt32 CFFGLPluginManager::GetNumPendingParamEvents() const {
    // Counts records, not flags: a record holding both a visibility and a display-name flag counts
    // once.
    return static_cast<FFUInt32>(std::count_if(
        params_.begin(), params_.end(), [](const ParamInfo& p) { return p.pendingEvents != 0; }));
}

FFUInt32 CFFGLPluginManager::TakeParamEvents(ParamEventStruct* events, FFUInt32 capacity) {
    FFUInt32 written = 0;
    for (ParamInfo& info : params_) {
        // Records past the capacity stay pending for the next call; e.g. with three pending
        // records and capacity 2, the first two are written and cleared and the third remains.
        if (written >= capacity) {
            break;
        }
        if (info.pendingEvents == 0) {
            continue;
        }
        // All of a record's flags go out in one event, and clearing them right after writing means
        // each flag is delivered once.
        events[written++] = {info.id, info.pendingEvents};
        info.pendingEvents = 0;
    }
    return written;
}
