/*
 * Default behaviour for every plug-in instance: GL and parameter hooks that either succeed or fail
 * without doing work, timing setters that store into atomics, and a display text built from the
 * float value. Tempo and bar phase share one 64-bit atomic, so storeBeat and beat() exchange the
 * pair in a single store and load.
 */
#include "ffgl/plugin.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The "no text" answer of GetTextParameter: FF_FAIL widened to a pointer.
char* failPointer() {
    // Widened through uintptr_t first, so bit_cast gets a source the size of a pointer.
    return std::bit_cast<char*>(static_cast<uintptr_t>(FF_FAIL));
}

} // namespace

CFFGLPlugin::CFFGLPlugin(bool supportsTopLeftTextureOrientation)
    : supportsTopLeft_(supportsTopLeftTextureOrientation) {}

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
    // A null viewport still succeeds here and keeps the last viewport, whereas Resize fails on
    // null.
    if (viewport != nullptr) {
        currentViewport = *viewport;
    }
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() {
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct*) {
    return FF_FAIL;
}

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
    if (viewport == nullptr) {
        return FF_FAIL;
    }
    currentViewport = *viewport;
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::SetFloatParameter(FFUInt32, float) {
    return FF_FAIL;
}

FFResult CFFGLPlugin::SetTextParameter(FFUInt32, const char*) {
    return FF_FAIL;
}

float CFFGLPlugin::GetFloatParameter(FFUInt32) {
    return 0.0f;
}

char* CFFGLPlugin::GetTextParameter(FFUInt32) {
    return failPointer();
}

char* CFFGLPlugin::GetParameterDisplay(FFUInt32 index) {
    const FFUInt32 type = GetParamType(index);
    if (type == FF_FAIL) {
        return nullptr;
    }
    if (type == FF_TYPE_TEXT || type == FF_TYPE_FILE) {
        return GetTextParameter(index);
    }
    // to_string prints six decimals, e.g. 0.5 gives "0.500000"; longer texts are cut at 16
    // characters, and the memset leaves the terminator.
    const std::string text = std::to_string(GetFloatParameter(index));
    std::memset(display_, 0, sizeof(display_));
    std::memcpy(display_, text.data(), std::min(text.size(), sizeof(display_) - 1));
    return display_;
}

uint64_t CFFGLPlugin::packBeat(BeatInfo info) {
    // Example: bpm 120.0f has bits 0x42F00000, stored in the low half; barPhase bits fill the high
    // half, and beat() splits them back the same way.
    return static_cast<uint64_t>(std::bit_cast<uint32_t>(info.bpm)) |
           static_cast<uint64_t>(std::bit_cast<uint32_t>(info.barPhase)) << 32;
}

// any thread
CFFGLPlugin::BeatInfo CFFGLPlugin::beat() const {
    const uint64_t bits = beat_.load(std::memory_order_relaxed);
    return {std::bit_cast<float>(static_cast<uint32_t>(bits)),
            std::bit_cast<float>(static_cast<uint32_t>(bits >> 32))};
}

// any thread
void CFFGLPlugin::storeBeat(BeatInfo info) {
    beat_.store(packBeat(info), std::memory_order_relaxed);
}

// any thread
FFResult CFFGLPlugin::SetTime(double time) {
    hostTime.store(time, std::memory_order_relaxed);
    return FF_SUCCESS;
}

// any thread
void CFFGLPlugin::SetBeatInfo(float newBpm, float newBarPhase) {
    storeBeat({newBpm, newBarPhase});
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
    hostName = name != nullptr ? name : "";
    hostVersion = version != nullptr ? version : "";
}

// any thread
void CFFGLPlugin::SetSampleRate(FFUInt32 rate) {
    sampleRate.store(rate, std::memory_order_relaxed);
}

FFResult CFFGLPlugin::GetInputStatus(FFUInt32 channel) {
    const int maxInputs = GetMaxInputs();
    // With a maximum of 2, channels 0 and 1 are in use and channel 2 fails; a negative maximum
    // fails every channel.
    if (maxInputs < 0 || channel >= static_cast<FFUInt32>(maxInputs)) {
        return FF_FAIL;
    }
    return FF_INPUT_INUSE;
}

char* CFFGLPlugin::GetShortName() {
    return nullptr;
}

FFResult CFFGLPlugin::Connect() {
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::Disconnect() {
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::EnablePluginCap(FFUInt32 capability) {
    // Any other capability fails, and so does this one when the constructor was given false.
    if (capability != FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION || !supportsTopLeft_) {
        return FF_FAIL;
    }
    topLeft_ = true;
    return FF_SUCCESS;
}
