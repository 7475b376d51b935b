// The plug-in's registration: one static object per library, constructed while the host loads it.
// It holds the info records codes 0 and 13 point at and the factory that makes instances.
#pragma once

#include "ffgl/ffgl_types.h"

#include <string>
#include <vector>

class CFFGLPlugin;

using FFGLPluginFactory = FFResult (*)(CFFGLPlugin** instance);
using FFGLLibraryInitHook = FFResult (*)();
using FFGLLibraryDeinitHook = void (*)();

// The factory most plug-ins need: a default-constructed T.
template <typename T> FFResult CreateInstance(CFFGLPlugin** instance) {
    *instance = new T();
    return *instance != nullptr ? FF_SUCCESS : FF_FAIL;
}

class CFFGLPluginInfo {
public:
    // The last object constructed becomes the library's registration.
    CFFGLPluginInfo(FFGLPluginFactory factory, const char* uniqueId, const char* name,
                    FFUInt32 apiMajor, FFUInt32 apiMinor, FFUInt32 pluginMajor,
                    FFUInt32 pluginMinor, FFUInt32 pluginType, const char* description,
                    const char* about, FFUInt32 extendedDataSize = 0,
                    const void* extendedDataBlock = nullptr, FFGLLibraryInitHook initHook = nullptr,
                    FFGLLibraryDeinitHook deinitHook = nullptr);
    ~CFFGLPluginInfo();
    CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
    CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

    // The current registration, null when none exists.
    static CFFGLPluginInfo* Current();

    FFGLPluginFactory GetFactory() const { return factory_; }
    FFGLLibraryInitHook GetInitHook() const { return initHook_; }
    FFGLLibraryDeinitHook GetDeinitHook() const { return deinitHook_; }
    PluginInfoStruct* GetPluginInfo() { return &info_; }
    PluginExtendedInfoStruct* GetPluginExtendedInfo() { return &extendedInfo_; }

private:
    FFGLPluginFactory factory_;
    FFGLLibraryInitHook initHook_;
    FFGLLibraryDeinitHook deinitHook_;
    PluginInfoStruct info_ = {};
    PluginExtendedInfoStruct extendedInfo_ = {};
    std::string description_;
    std::string about_;
    std::vector<unsigned char> extendedData_;
};
