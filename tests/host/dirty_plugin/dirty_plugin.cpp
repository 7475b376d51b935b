// A deliberately careless FFGL plug-in for testing the host itself: with its parameter "Dirty"
// set it leaves GL state behind after every frame, the way faulty plug-ins do, and it logs one
// line from a thread of its own. The host's checks must notice all of it.
#include "ffgl/ffgl_types.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <thread>

namespace {

FFLogCallback gLog = nullptr;
bool gDirty = false;
int gInstance = 0; // the one instance handle this plug-in hands out

const PluginInfoStruct kInfo{
    2,
    1,
    {'D', 'i', 'r', 't'},
    {'D', 'i', 'r', 't', 'y', ' ', 'S', 't', 'a', 't', 'e', ' ', 'T', 'e', 's', 't'},
    FF_EFFECT};

FFMixed answer(FFUInt32 value) {
    FFMixed mixed{};
    mixed.UIntValue = value;
    return mixed;
}

FFMixed pointer(const void* value) {
    FFMixed mixed{};
    mixed.PointerValue = const_cast<void*>(value);
    return mixed;
}

FFResult process(const ProcessOpenGLStruct* data) {
    if (data == nullptr || data->numInputTextures < 1 || data->inputTextures == nullptr ||
        data->inputTextures[0] == nullptr) {
        return FF_FAIL;
    }
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (gDirty) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, data->inputTextures[0]->Handle);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
        glDepthFunc(GL_GREATER);
        glViewport(0, 0, 1, 1);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glEnable(GL_CULL_FACE);
    }
    return FF_SUCCESS;
}

} // namespace

FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    switch (code) {
    case FF_GET_INFO:
        return pointer(&kInfo);
    case FF_INITIALISE_V2:
        if (gLog != nullptr) {
            std::thread([] { gLog("hello from a worker thread"); }).join();
        }
        return answer(FF_SUCCESS);
    case FF_DEINITIALISE:
        return answer(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS:
        return answer(1);
    case FF_GET_PARAMETER_NAME:
        return input.UIntValue == 0 ? pointer("Dirty") : pointer(nullptr);
    case FF_GET_PARAMETER_TYPE:
        return answer(input.UIntValue == 0 ? FF_TYPE_STANDARD : FF_FAIL);
    case FF_GET_PARAMETER_DEFAULT:
        return answer(input.UIntValue == 0 ? 0u : FF_FAIL);
    case FF_SET_PARAMETER: {
        const auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
        if (set == nullptr || instance != &gInstance || set->ParameterNumber != 0) {
            return answer(FF_FAIL);
        }
        gDirty = std::bit_cast<float>(set->NewParameterValue.UIntValue) > 0.5f;
        return answer(FF_SUCCESS);
    }
    case FF_INSTANTIATE_GL:
        return input.PointerValue != nullptr ? pointer(&gInstance) : answer(FF_FAIL);
    case FF_PROCESS_OPENGL:
        if (instance != &gInstance) {
            return answer(FF_FAIL);
        }
        return answer(process(static_cast<const ProcessOpenGLStruct*>(input.PointerValue)));
    case FF_DEINSTANTIATE_GL:
        return answer(instance == &gInstance ? FF_SUCCESS : FF_FAIL);
    default:
        return answer(FF_FAIL);
    }
}

FFGL_EXPORT void FFGL_CALL SetLogCallback(FFLogCallback callback) {
    gLog = callback;
}
