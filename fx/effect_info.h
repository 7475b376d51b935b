// The constant description of an effect and of its parameters: the shell registers the plug-in,
// declares the host parameters and creates effect objects from this record alone.
#pragma once

#include <cstdint>

namespace fx {

class Effect;

// How the shell declares and clamps a parameter.
enum ParamKind : uint32_t {
    kParamStandard = 0, // a continuous value in 0..1
    kParamToggle = 1,   // on when defaultValue > 0.5
    kParamEvent = 2,
    kParamOption = 3, // the value is the element index
    // Colour channels, continuous in 0..1 like kParamStandard: hosts merge a red, a green and a
    // blue parameter that follow each other into one colour picker.
    kParamRed = 4,
    kParamGreen = 5,
    kParamBlue = 6,
};

// True for the kinds whose value is a continuous 0..1 (standard and colour channels).
constexpr bool isContinuousKind(uint32_t kind) {
    return kind == kParamStandard || kind == kParamRed || kind == kParamGreen || kind == kParamBlue;
}

// Bits of EffectInfo::flags.
enum EffectFlags : uint32_t {
    UsesSubject = 1u << 0, // the shell adds "Person" and "Edge Soft" and runs the subject step
    WantsFace = 1u << 1,   // the subject step also runs the face detector
    // The subject step captures the next frame while the worker analyses one (more results a
    // second, each a little older); without it a capture waits for an idle worker.
    CaptureInFlight = 1u << 2,
    // With CaptureInFlight: the subject step follows up to three people, each analysed zoomed in a
    // square region around them, and looks for people the whole frame misses; a person small in
    // the frame is cut out almost as well as a close-up.
    TracksPeople = 1u << 3,
    // The subject worker runs its networks on the widest kernels the processor has (AVX2+FMA,
    // AVX-512): faster, with masks that differ from the exact baseline ones by float rounding.
    FastNetworks = 1u << 4,
};

// Elements of the "Timing" option that an effect using the subject analysis may offer.
enum SubjectTiming : int32_t {
    kTimingLive = 0,         // the mask, moved with the motion since its capture, on the live input
    kTimingDelayPicture = 1, // the picture the mask was made from: exact, a few frames late
};

struct ParamDesc {
    const char* name = nullptr; // shown by the host
    uint32_t kind = kParamStandard;
    float defaultValue = 0.0f;     // 0..1, or the option index
    const char* group = nullptr;   // host parameter group; null or empty for none
    const char* options = nullptr; // options only: element names separated by '|'
    const char* range = nullptr;   // continuous kinds: "min|max|printf format" of the display text
};

struct EffectInfo {
    const char* id = nullptr;   // FFGL unique identifier, 4 characters
    const char* name = nullptr; // plug-in name; also the effect's shader program name
    const char* slug = nullptr; // lower-case hyphenated name (not read by the framework)
    const char* description = nullptr;
    uint32_t flags = 0; // EffectFlags
    const ParamDesc* params = nullptr;
    int32_t paramCount = 0;
    Effect* (*create)() = nullptr; // the caller owns the new effect
    // Parameters declared after the ones the shell adds ("Mix", "Person", "Edge Soft"), so that
    // a parameter added later leaves the host indices of the earlier ones as they were.
    const ParamDesc* trailingParams = nullptr;
    int32_t trailingParamCount = 0;
    // Index in trailingParams of the "Timing" option (elements SubjectTiming), or -1 for none.
    int32_t timingParam = -1;
};

} // namespace fx
