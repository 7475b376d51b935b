// A deliberately careless FFGL plug-in for testing the host itself: with its parameter "Dirty"
// set it leaves GL state behind after every frame, the way faulty plug-ins do; with "Everything"
// set it leaves every piece of state hosts expect at its default changed, and an error pending.
// It logs one line from a thread of its own. The host's checks must notice all of it.
#include "ffgl/ffgl_types.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <thread>

namespace {

// Set only by SetLogCallback. While it is null, initialisation logs nothing, so the worker-thread
// line appears only once a host has registered a callback.
FFLogCallback gLog = nullptr;
// Global switches written only by FF_SET_PARAMETER and read by process on every frame. Because
// they are not per instance, a setting applies to every instance at once.
bool gDirty = false;
bool gEverything = false;
// Only the address matters. Instantiation hands out &gInstance, and each instance-bound code
// compares the handle it gets against that address.
int gInstance = 0; // the one instance handle this plug-in hands out

// Returned as a pointer for FF_GET_INFO. Static storage keeps the pointer valid after plugMain
// returns.
const PluginInfoStruct kInfo{
    2,
    1,
    {'D', 'i', 'r', 't'},
    {'D', 'i', 'r', 't', 'y', ' ', 'S', 't', 'a', 't', 'e', ' ', 'T', 'e', 's', 't'},
    FF_EFFECT};

// The whole union is zeroed before the 32-bit member is set, so any bytes beyond UIntValue (where
// the pointer member is wider) are zero rather than leftover data.
FFMixed answer(FFUInt32 value) {
    FFMixed mixed{};
    mixed.UIntValue = value;
    return mixed;
}

// The const_cast is needed because FFMixed's pointer member is non-const while kInfo and the
// string literals are const. Receivers must only read through it.
FFMixed pointer(const void* value) {
    FFMixed mixed{};
    mixed.PointerValue = const_cast<void*>(value);
    return mixed;
}

// No compile or link status is checked. The program only has to be a non-zero name, which makes
// the current-program binding differ from its default of 0.
GLuint linkedProgram() {
    const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4( 0.0 ); }\n";
    const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4( 1.0 ); }\n";
    const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const char* sources[2] = {vs, fs};
    const GLuint program = glCreateProgram();
    for (int i = 0; i < 2; ++i) {
        const GLuint shader = glCreateShader(types[i]);
        glShaderSource(shader, 1, &sources[i], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // Deleting an attached shader only flags it in GL. It is freed once the program no longer
        // holds it.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// Every item of the host's default-state list changed; the objects are made once and kept.
void leaveEverythingChanged() {
    // These are function-local statics. The program is linked on the first call, and every later
    // frame rebinds the same names instead of creating new objects each time.
    static const GLuint program = linkedProgram();
    static GLuint vertexArray = 0;
    static GLuint buffers[7] = {};
    static GLuint textures[11] = {};
    // A vertex array of 0 means the names have not been generated yet. Generation needs a current
    // context, so it happens on the first frame with "Everything" set.
    if (vertexArray == 0) {
        glGenVertexArrays(1, &vertexArray);
        glGenBuffers(7, buffers);
        glGenTextures(11, textures);
    }
    glUseProgram(program);
    // The element-array binding belongs to the bound vertex array: left in array 0's as well as
    // in the plug-in's own, so that it outlasts the host binding array 0 again.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    // From here on, binding GL_ELEMENT_ARRAY_BUFFER changes this array's state rather than array
    // 0's.
    glBindVertexArray(vertexArray);
    // The order matches buffers[], so buffers[i] goes to bufferTargets[i]; index 1 binds the
    // element array inside the plug-in's own vertex array.
    const GLenum bufferTargets[7] = {GL_ARRAY_BUFFER,
                                     GL_ELEMENT_ARRAY_BUFFER,
                                     GL_UNIFORM_BUFFER,
                                     GL_DRAW_INDIRECT_BUFFER,
                                     GL_PIXEL_PACK_BUFFER,
                                     GL_PIXEL_UNPACK_BUFFER,
                                     GL_TRANSFORM_FEEDBACK_BUFFER};
    for (int i = 0; i < 7; ++i) {
        glBindBuffer(bufferTargets[i], buffers[i]);
    }
    // Each target gets its own texture name, because in GL a texture takes the target it is first
    // bound to. One name per target keeps every binding valid on every frame.
    const GLenum textureTargets[11] = {GL_TEXTURE_1D,
                                       GL_TEXTURE_2D,
                                       GL_TEXTURE_3D,
                                       GL_TEXTURE_1D_ARRAY,
                                       GL_TEXTURE_2D_ARRAY,
                                       GL_TEXTURE_RECTANGLE,
                                       GL_TEXTURE_CUBE_MAP,
                                       GL_TEXTURE_CUBE_MAP_ARRAY,
                                       GL_TEXTURE_BUFFER,
                                       GL_TEXTURE_2D_MULTISAMPLE,
                                       GL_TEXTURE_2D_MULTISAMPLE_ARRAY};
    // Every binding below lands on unit 5. The check therefore sees both a non-default active unit
    // and a leftover binding for each target on that unit.
    glActiveTexture(GL_TEXTURE5);
    for (int i = 0; i < 11; ++i) {
        glBindTexture(textureTargets[i], textures[i]);
    }
    // Each call departs from a GL default. The defaults are fill mode, no culling,
    // counter-clockwise front faces, no blending, additive equations, one/zero factors, no depth
    // test, depth writes on, GL_LESS, all channels writable, and alignment 4.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_GREATER);
    glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glViewport(0, 0, 1, 1);
    // Binding GL_FRAMEBUFFER sets both the draw and the read binding, so both are left at 0.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(0xFFFF); // GL_INVALID_ENUM, left pending
}

// A missing struct or an empty input list is refused before any GL call, so a refused frame draws
// nothing.
FFResult process(const ProcessOpenGLStruct* data) {
    if (data == nullptr || data->numInputTextures < 1 || data->inputTextures == nullptr ||
        data->inputTextures[0] == nullptr) {
        return FF_FAIL;
    }
    // 0.25 and 0.75 become bytes 64 and 191 (63.75 and 191.25, rounded). These are the red and
    // blue the self test reads at pixel (5, 5).
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Restoring the default clear colour at once keeps the clear colour out of the leftover state.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (gDirty) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE3);
        // The leak uses the host's own input texture, so a real, existing name is left bound to 2D
        // on unit 3.
        glBindTexture(GL_TEXTURE_2D, data->inputTextures[0]->Handle);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
        glDepthFunc(GL_GREATER);
        glViewport(0, 0, 1, 1);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glEnable(GL_CULL_FACE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    // This runs after the Dirty block, so with both switches on, the Everything values win where
    // they overlap, e.g. active unit 5 and colour mask 0111.
    if (gEverything) {
        leaveEverythingChanged();
    }
    return FF_SUCCESS;
}

} // namespace

// Any code not handled below answers FF_FAIL.
FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    switch (code) {
    case FF_GET_INFO:
        return pointer(&kInfo);
    case FF_INITIALISE_V2:
        if (gLog != nullptr) {
            // The thread is joined, so the line is delivered before initialisation returns, but
            // from a thread id other than the caller's.
            std::thread([] { gLog("hello from a worker thread"); }).join();
        }
        return answer(FF_SUCCESS);
    case FF_DEINITIALISE:
        return answer(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS:
        return answer(2);
    case FF_GET_PARAMETER_NAME:
        // Index 0 is "Dirty" and 1 is "Everything"; any other index gets a null name.
        return input.UIntValue == 0   ? pointer("Dirty")
               : input.UIntValue == 1 ? pointer("Everything")
                                      : pointer(nullptr);
    case FF_GET_PARAMETER_TYPE:
        return answer(input.UIntValue < 2 ? FF_TYPE_STANDARD : FF_FAIL);
    case FF_GET_PARAMETER_DEFAULT:
        // Both parameters default to 0, which is off, since only values above 0.5 switch them on.
        return answer(input.UIntValue < 2 ? 0u : FF_FAIL);
    case FF_SET_PARAMETER: {
        const auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
        // A null struct, a handle other than &gInstance or an index past 1 is refused without
        // changing either switch.
        if (set == nullptr || instance != &gInstance || set->ParameterNumber > 1) {
            return answer(FF_FAIL);
        }
        // The float travels bit for bit in the 32-bit member, and bit_cast reads it back
        // unconverted. For example, 1.0f switches on, while 0.5f and 0.0f switch off because the
        // comparison is strict.
        const bool on = std::bit_cast<float>(set->NewParameterValue.UIntValue) > 0.5f;
        (set->ParameterNumber == 0 ? gDirty : gEverything) = on;
        return answer(FF_SUCCESS);
    }
    case FF_INSTANTIATE_GL:
        // Only the viewport pointer's presence is checked; its contents are ignored, and every
        // instantiation gets the same handle.
        return input.PointerValue != nullptr ? pointer(&gInstance) : answer(FF_FAIL);
    case FF_PROCESS_OPENGL:
        // A wrong handle fails before process runs, so such a frame makes no GL call.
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

// This only stores the callback, which is used at the next FF_INITIALISE_V2. Passing null turns
// logging off.
FFGL_EXPORT void FFGL_CALL SetLogCallback(FFLogCallback callback) {
    gLog = callback;
}
