/*
 * Drives one plug-in instance through its library's plugMain, wrapping each GL function code
 * between prepareGLCall and afterGLCall while the value codes go out as bare calls. The host
 * framebuffer is made before instantiation, remade on resize and released on deinstantiation; its
 * handle and size form the state the plug-in is given and checked against, and any differences
 * land in failures_.
 */
#include "host/plugin_instance.h"

#include <GL/glew.h>

namespace host {

PluginInstance::~PluginInstance() {
    if (instance_ != nullptr) {
        deinstantiate();
    }
}

HostGLExpectation PluginInstance::hostState() const {
    HostGLExpectation state;
    state.framebuffer = framebuffer_.fbo();
    state.viewport = {0, 0, static_cast<FFGLuint>(framebuffer_.width()),
                      static_cast<FFGLuint>(framebuffer_.height())};
    return state;
}

void PluginInstance::prepareGLCall() const {
    if (!checkState_) {
        // Benchmarks: only what every host does before a call.
        framebuffer_.bind();
        return;
    }
    // The plug-in finds the defaults it may expect, with our framebuffer bound, and no error of
    // ours is blamed on it.
    resetHostGLState(hostState());
    // Drains errors still pending, at most 16, so a context that keeps reporting one cannot hold
    // the loop forever; the condition does the work, so the body is empty.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

void PluginInstance::afterGLCall(const char* what) {
    if (!checkState_) {
        return;
    }
    // Checking comes before resetting, so the record shows what the plug-in itself left behind,
    // and the next call starts from the defaults again.
    checkHostGLState(what, hostState(), failures_);
    resetHostGLState(hostState());
}

bool PluginInstance::instantiate(int width, int height, std::string& error) {
    if (instance_ != nullptr) {
        error = "already instantiated";
        return false;
    }
    if (!framebuffer_.create(width, height, error)) {
        return false;
    }
    // Negative sizes are clamped to 0 before the unsigned cast, so -5 reaches the plug-in as 0
    // rather than a huge width.
    const FFGLViewportStruct viewport{0, 0, static_cast<FFGLuint>(width > 0 ? width : 0),
                                      static_cast<FFGLuint>(height > 0 ? height : 0)};
    prepareGLCall();
    const FFMixed answer = library_->call(FF_INSTANTIATE_GL, mixedPointer(&viewport));
    afterGLCall("InstantiateGL");
    if (isFailedPointer(answer)) {
        error = "the plug-in refused to instantiate";
        // Releasing here means a refused instantiate leaves no framebuffer behind, and instantiate
        // may be called again.
        framebuffer_.release();
        return false;
    }
    instance_ = answer.PointerValue;
    return true;
}

FFResult PluginInstance::deinstantiate() {
    if (instance_ == nullptr) {
        return FF_FAIL;
    }
    prepareGLCall();
    const FFResult result = library_->callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance_);
    afterGLCall("DeinstantiateGL");
    // The handle and framebuffer are dropped whatever the plug-in answered, so a failing code 19
    // still leaves the object uninstantiated.
    instance_ = nullptr;
    framebuffer_.release();
    return result;
}

FFResult PluginInstance::setParameter(FFUInt32 index, float value) const {
    SetParameterStruct set{};
    set.ParameterNumber = index;
    set.NewParameterValue = mixedFloat(value);
    return library_->callUInt(FF_SET_PARAMETER, mixedPointer(&set), instance_);
}

float PluginInstance::parameter(FFUInt32 index) const {
    return floatFromBits(library_->callUInt(FF_GET_PARAMETER, mixedUInt(index), instance_));
}

std::optional<std::string> PluginInstance::parameterDisplay(FFUInt32 index) const {
    const FFMixed answer = library_->call(FF_GET_PARAMETER_DISPLAY, mixedUInt(index), instance_);
    if (isFailedPointer(answer)) {
        return std::nullopt;
    }
    // The text lives in the instance, so it is copied at once, before a later call can overwrite
    // it.
    return std::string(static_cast<const char*>(answer.PointerValue));
}

FFResult PluginInstance::setBeatInfo(float bpm, float barPhase) const {
    SetBeatinfoStruct beat{bpm, barPhase};
    return library_->callUInt(FF_SET_BEATINFO, mixedPointer(&beat), instance_);
}

FFResult PluginInstance::setTime(double seconds) const {
    return library_->callUInt(FF_SET_TIME, mixedPointer(&seconds), instance_);
}

FFResult PluginInstance::resize(int width, int height) {
    if (instance_ == nullptr) {
        return FF_FAIL;
    }
    std::string error;
    // The framebuffer is remade before the plug-in hears of the new size; if that fails, code 23
    // is never sent and FF_FAIL comes back.
    if (!framebuffer_.create(width, height, error)) {
        return FF_FAIL;
    }
    const FFGLViewportStruct viewport{0, 0, static_cast<FFGLuint>(width > 0 ? width : 0),
                                      static_cast<FFGLuint>(height > 0 ? height : 0)};
    prepareGLCall();
    const FFResult result = library_->callUInt(FF_RESIZE, mixedPointer(&viewport), instance_);
    afterGLCall("Resize");
    return result;
}

FFResult PluginInstance::process(const InputTexture& input) {
    return process(input.record());
}

FFResult PluginInstance::process(const FFGLTextureStruct& input) {
    // Copying into a local gives the pointer array a non-const record; the copy lives on the
    // stack, so this path adds no heap allocation.
    FFGLTextureStruct texture = input;
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct data{};
    data.numInputTextures = 1;
    data.inputTextures = inputs;
    data.HostFBO = framebuffer_.fbo();
    return processRaw(&data);
}

FFResult PluginInstance::processRaw(const ProcessOpenGLStruct* data) {
    prepareGLCall();
    const FFResult result = library_->callUInt(FF_PROCESS_OPENGL, mixedPointer(data), instance_);
    afterGLCall("ProcessOpenGL");
    return result;
}

} // namespace host
