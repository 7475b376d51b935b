// FFGL 2 binary interface: the types, structures, function codes and constants that plug-ins and
// hosts exchange through plugMain. Layouts are those of x86-64 (SysV and Win64 alike).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
// Every function pointer type below carries FFGL_CALL, so host and plug-in use the same calling
// convention on each platform.
#define FFGL_CALL __stdcall
// extern "C" keeps exported names such as plugMain unmangled, so a host can look them up by their
// plain name.
#define FFGL_EXPORT extern "C" __declspec(dllexport)
#else
#define FFGL_CALL
// Keeps the exported entry points visible even when the library's other symbols are built hidden.
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using FFUInt32 = uint32_t;
using FFUInt64 = uint64_t;
using FFResult = uint32_t;
using FFInstanceID = void*;
using FFGLuint = uint32_t;

// 32-bit values (and floats, as their bit pattern) travel in UIntValue; pointers fill all 8 bytes.
union FFMixed {
    FFUInt32 UIntValue;
    void* PointerValue;
};
// Fails the build where pointers are not 8 bytes, since the packing helpers below rely on filling
// the whole union.
static_assert(sizeof(FFMixed) == 8);

// Packing of FFMixed values, the same on both sides of plugMain. 32-bit values fill the whole
// union with the upper half zero, so a reader of the pointer sees no garbage.
namespace ffgl {

// Widens to 64 bits and copies all eight bytes, so no byte of the union is left unset. On
// little-endian x86-64 the value lands in the low half, where UIntValue lies: 5 reads back as
// UIntValue 5 and as PointerValue 0x5.
inline FFMixed mixedUInt(FFUInt32 value) {
    const uint64_t bits = value;
    FFMixed mixed;
    std::memcpy(&mixed, &bits, sizeof(mixed));
    return mixed;
}

// A float is sent as its bit pattern, not converted: 1.0f travels as 0x3F800000, and mixedToFloat
// turns that back into exactly 1.0f.
inline FFMixed mixedFloat(float value) {
    return mixedUInt(std::bit_cast<FFUInt32>(value));
}

// The interface has no const pointers.
inline FFMixed mixedPointer(const void* pointer) {
    FFMixed mixed;
    // Writing the pointer member fills all eight bytes, so no widening step is needed.
    mixed.PointerValue = const_cast<void*>(pointer);
    return mixed;
}

// Reads only the low four bytes, so whatever the upper half holds cannot change the float.
inline float mixedToFloat(FFMixed mixed) {
    return std::bit_cast<float>(mixed.UIntValue);
}

} // namespace ffgl

using FFLogCallback = void(FFGL_CALL*)(const char* message);
using FFPlugMainFunc = FFMixed(FFGL_CALL*)(FFUInt32 functionCode, FFMixed inputValue,
                                           FFInstanceID instanceID);
using FFSetLogCallbackFunc = void(FFGL_CALL*)(FFLogCallback callback);

// Results.
inline constexpr FFUInt32 FF_SUCCESS = 0;
// All bits set, so it cannot collide with FF_SUCCESS or with the 0 and 1 that the boolean-style
// answers below share.
inline constexpr FFUInt32 FF_FAIL = 0xFFFFFFFFu;
inline constexpr FFUInt32 FF_TRUE = 1;
inline constexpr FFUInt32 FF_FALSE = 0;
inline constexpr FFUInt32 FF_SUPPORTED = 1;
inline constexpr FFUInt32 FF_UNSUPPORTED = 0;
inline constexpr FFUInt32 FF_INPUT_INUSE = 1;
inline constexpr FFUInt32 FF_INPUT_NOTINUSE = 0;

// Function codes.
enum : FFUInt32 {
    // These numbers are what a host passes to plugMain, so changing any of them breaks the binary
    // interface.
    FF_GET_INFO = 0,
    FF_DEINITIALISE = 2,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_GET_EXTENDED_INFO = 13,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PRAMETER_VISIBILITY = 45, // the interface's own spelling
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAM_GROUP = 50,
    FF_GET_PARAM_DISPLAY_NAME = 51,
};

// Plug-in types.
enum : FFUInt32 { FF_EFFECT = 0, FF_SOURCE = 1, FF_MIXER = 2 };

// Parameter types.
enum : FFUInt32 {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

// Capabilities (code 10).
enum : FFUInt32 {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

enum : FFUInt32 { FF_USAGE_STANDARD = 0, FF_USAGE_FFT = 1 };

// Bits of ParamEventStruct::eventFlags that may be combined: 0x5 reports a change of both
// visibility and value.
enum : FFUInt64 {
    FF_EVENT_FLAG_VISIBILITY = 0x1,
    FF_EVENT_FLAG_DISPLAY_NAME = 0x2,
    FF_EVENT_FLAG_VALUE = 0x4,
    FF_EVENT_FLAG_ELEMENTS = 0x8,
};

struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4]; // no terminator
    char PluginName[16];    // no terminator when the name has 16 characters
    FFUInt32 PluginType;
};

struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct FFGLViewportStruct {
    FFGLuint x; // bottom-left corner
    FFGLuint y;
    FFGLuint width;
    FFGLuint height;
};

struct FFGLTextureStruct {
    FFUInt32 Width; // content size
    FFUInt32 Height;
    // Content may fill only part of the allocation: 1920-wide content in a 2048-wide texture ends
    // at 1920 / 2048 = 0.9375 in texture coordinates.
    FFUInt32 HardwareWidth; // allocated size
    FFUInt32 HardwareHeight;
    FFGLuint Handle;
};

struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    // numInputTextures pointers, one per input texture.
    FFGLTextureStruct** inputTextures;
    FFGLuint HostFBO;
};

struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    // Numeric values are packed with mixedUInt or mixedFloat, so the upper half is zero.
    FFMixed NewParameterValue;
};

struct SetParameterElementValueStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

// Also serves as the separator-index and file-extension query: {parameter, second index}.
struct GetParameterElementNameStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};
using GetParameterElementValueStruct = GetParameterElementNameStruct;

struct GetSeparatorElementIndexStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 SeparatorIndex;
};

struct GetFileParameterExtensionStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ExtensionNumber;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
};

struct StringBufferStruct {
    char* address;
    FFUInt32 maxToWrite; // the terminator is not counted and never written
};

struct GetStringStruct {
    FFUInt32 parameterNumber;
    StringBufferStruct stringBuffer;
};

struct GetThumbnailStruct {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixelBuffer;
};

struct ParamEventStruct {
    FFUInt32 ParameterNumber;
    // FFUInt64 aligns to 8, so 4 bytes of padding precede it and the struct is 16 bytes.
    FFUInt64 eventFlags;
};

struct GetParamEventsStruct {
    FFUInt32 numEvents; // in: capacity; out: count
    ParamEventStruct* events;
};

static_assert(sizeof(PluginInfoStruct) == 32);
// 4 + 4 + 8 + 8 + 4, then 4 bytes of padding before the data block pointer, then 8, gives 40.
static_assert(sizeof(PluginExtendedInfoStruct) == 40);
static_assert(sizeof(FFGLViewportStruct) == 16);
static_assert(sizeof(FFGLTextureStruct) == 20);
// A pointer after a lone 4-byte field gets 4 bytes of padding, and the struct is padded to a
// multiple of 8: 4 + 4 + 8 + 4 + 4 = 24.
static_assert(sizeof(ProcessOpenGLStruct) == 24);
static_assert(sizeof(SetParameterStruct) == 16);
static_assert(sizeof(SetParameterElementValueStruct) == 16);
static_assert(sizeof(GetParameterElementNameStruct) == 8);
static_assert(sizeof(SetBeatinfoStruct) == 8);
static_assert(sizeof(SetHostinfoStruct) == 16);
// Only 4-byte fields, so it packs to 4 + 4 + 4 = 12 with no padding.
static_assert(sizeof(GetRangeStruct) == 12);
static_assert(sizeof(StringBufferStruct) == 16);
// 4 + 4 of padding + the 16-byte StringBufferStruct gives 24.
static_assert(sizeof(GetStringStruct) == 24);
static_assert(sizeof(GetThumbnailStruct) == 16);
static_assert(sizeof(ParamEventStruct) == 16);
static_assert(sizeof(GetParamEventsStruct) == 16);
