/*
 * Every TestPlugin shares two file-level objects: Knobs, which tests set to make construction,
 * InitGL, processing or float setters fail or throw, and Record, which counts calls and logs their
 * order in calls. resetTestPlugin restores both to their defaults. The constructor declares the
 * parameters, and the overrides record each call before applying the knobs.
 */
#include "tests/ffgl/test_plugin.h"

#include <new>
#include <stdexcept>

namespace ffgltest {

namespace {

// One Knobs and one Record serve all instances, reached only through knobs() and record().
Knobs gKnobs;
Record gRecord;

} // namespace

Knobs& knobs() {
    return gKnobs;
}

Record& record() {
    return gRecord;
}

void resetTestPlugin() {
    gKnobs = Knobs{};
    gRecord = Record{};
}

TestPlugin::TestPlugin() : CFFGLPlugin(true) {
    // Throwing here comes before constructed is incremented, and no destructor runs, so a failed
    // construction leaves both counts unchanged.
    if (gKnobs.throwInConstructor) {
        throw std::runtime_error("constructor failed");
    }
    ++gRecord.constructed;
    SetMinInputs(1);
    SetMaxInputs(1);
    SetParamInfo(kAmount, "Amount", FF_TYPE_STANDARD, 1.5f);
    SetParamGroup(kAmount, "Look");
    SetParamRange(kAmount, -2.0f, 2.0f);
    SetOptionParamInfo(kMode, "Mode", 3, 2.0f);
    SetParamElementInfo(kMode, 0, "A", 0.0f);
    SetParamElementInfo(kMode, 1, "B", 10.0f);
    SetParamElementInfo(kMode, 2, "C", 20.0f);
    SetParamElementInfo(kMode, 3, "out of range", 30.0f); // ignored
    AddElementSeparator(kMode, 2);
    SetParamInfo(kLabel, "Label", FF_TYPE_TEXT, "hello");
    SetParamInfo(kFlash, "Flash", FF_TYPE_EVENT, false);
    SetFileParamInfo(kImage, "Image", {"png", "jpg"}, "/tmp/image.png");
    SetParamInfo(kFlag, "Sixteen chars ok", FF_TYPE_BOOLEAN, true);
    SetParamDisplayName(kFlag, "A longer label for the flag", false);
}

TestPlugin::~TestPlugin() {
    ++gRecord.destroyed;
}

FFResult TestPlugin::InitGL(const FFGLViewportStruct* viewport) {
    ++gRecord.initGL;
    gRecord.calls.push_back("init");
    // The viewport is stored before the knobs are checked, so the record holds it even when InitGL
    // throws or fails.
    gRecord.initViewport = *viewport;
    if (gKnobs.throwInInitGL) {
        throw std::runtime_error("InitGL failed");
    }
    // With failInitGL set, the base InitGL is skipped and FF_FAIL is returned.
    return gKnobs.failInitGL ? FF_FAIL : CFFGLPlugin::InitGL(viewport);
}

FFResult TestPlugin::DeInitGL() {
    ++gRecord.deinitGL;
    gRecord.calls.push_back("deinit");
    return FF_SUCCESS;
}

FFResult TestPlugin::ProcessOpenGL(ProcessOpenGLStruct*) {
    if (gKnobs.throwInProcess) {
        throw std::bad_alloc();
    }
    ++gRecord.processed;
    return FF_SUCCESS;
}

FFResult TestPlugin::Connect() {
    ++gRecord.connects;
    return FF_SUCCESS;
}

FFResult TestPlugin::Disconnect() {
    ++gRecord.disconnects;
    return FF_SUCCESS;
}

FFResult TestPlugin::SetFloatParameter(FFUInt32 index, float value) {
    // The call is logged before any check, so rejected calls still appear in calls.
    gRecord.calls.push_back("float " + std::to_string(index) + " " + std::to_string(value));
    if (index >= kParamCount || static_cast<int>(index) == gKnobs.failSetFloatIndex ||
        index == kLabel) {
        return FF_FAIL;
    }
    values_[index] = value;
    return FF_SUCCESS;
}

FFResult TestPlugin::SetTextParameter(FFUInt32 index, const char* value) {
    gRecord.calls.push_back("text " + std::to_string(index) + " " +
                            (value != nullptr ? value : "(null)"));
    if (index != kLabel && index != kImage) {
        return FF_FAIL;
    }
    // Both text parameters write the same label_, and a null value is stored as an empty string.
    label_ = value != nullptr ? value : "";
    return FF_SUCCESS;
}

float TestPlugin::GetFloatParameter(FFUInt32 index) {
    // Indexes out of range read as 0.0f instead of touching values_.
    return index < kParamCount ? values_[index] : 0.0f;
}

char* TestPlugin::GetTextParameter(FFUInt32) {
    return label_.data();
}

} // namespace ffgltest
