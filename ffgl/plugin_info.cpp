#include "ffgl/plugin_info.h"

#include <cstring>

namespace {

CFFGLPluginInfo* gCurrent = nullptr;

// Copies up to size bytes and stops after the first NUL, zero-filling the rest: a text of size
// characters or more fills the field with no terminator, as hosts expect for the name and ID.
void copyFixedField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text == nullptr) {
        return;
    }
    for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
        field[i] = text[i];
    }
}

} // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FFGLPluginFactory factory, const char* uniqueId, const char* name,
                                 FFUInt32 apiMajor, FFUInt32 apiMinor, FFUInt32 pluginMajor,
                                 FFUInt32 pluginMinor, FFUInt32 pluginType, const char* description,
                                 const char* about, FFUInt32 extendedDataSize,
                                 const void* extendedDataBlock, FFGLLibraryInitHook initHook,
                                 FFGLLibraryDeinitHook deinitHook)
    : factory_(factory), initHook_(initHook), deinitHook_(deinitHook),
      description_(description != nullptr ? description : ""),
      about_(about != nullptr ? about : "") {
    info_.APIMajorVersion = apiMajor;
    info_.APIMinorVersion = apiMinor;
    copyFixedField(info_.PluginUniqueID, sizeof(info_.PluginUniqueID), uniqueId);
    copyFixedField(info_.PluginName, sizeof(info_.PluginName), name);
    info_.PluginType = pluginType;

    extendedInfo_.PluginMajorVersion = pluginMajor;
    extendedInfo_.PluginMinorVersion = pluginMinor;
    extendedInfo_.Description = description_.c_str();
    extendedInfo_.About = about_.c_str();
    // The block is copied into storage of our own, so the host never sees a dangling pointer.
    if (extendedDataSize != 0 && extendedDataBlock != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(extendedDataBlock);
        extendedData_.assign(bytes, bytes + extendedDataSize);
        extendedInfo_.FreeFrameExtendedDataSize = extendedDataSize;
        extendedInfo_.FreeFrameExtendedDataBlock = extendedData_.data();
    }

    gCurrent = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
    // A registration that goes away (at unload, or a test's own) must not stay current.
    if (gCurrent == this) {
        gCurrent = nullptr;
    }
}

CFFGLPluginInfo* CFFGLPluginInfo::Current() {
    return gCurrent;
}
