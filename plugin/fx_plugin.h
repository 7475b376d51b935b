// The plug-in instance the host creates for every effect slot: parameters, clock, frame loop. The
// host makes every call of an instance on its GL thread; the instance holds no lock of its own.
#pragma once

#include "ffgl/plugin.h"
#include "fx/effect.h"
#include "fx/effect_info.h"
#include "fx/frame.h"
#include "fx/gl/program.h"
#include "fx/gl/screen_triangle.h"
#include "fx/gl/texture.h"
#include "fx/subject/subject.h"
#include "plugin/frame_clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class FxPlugin : public CFFGLPlugin {
public:
    using ClockFunction = double (*)(); // seconds on a steady clock

    // Any thread. Makes no GL call and starts no thread: the prototype instance never sees a
    // context. The record must outlive the instance; tests pass a clock of their own.
    explicit FxPlugin(const fx::EffectInfo& info, ClockFunction clock = &fx::steadyClockSeconds);
    // Any thread, after DeInitGL or without InitGL: makes no GL call; joins the subject's worker,
    // if one ran.
    ~FxPlugin() override;

    // Host GL thread, host context current.
    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    // Host GL thread, host context current.
    FFResult DeInitGL() override;
    // Host GL thread, host context current: one frame.
    FFResult ProcessOpenGL(ProcessOpenGLStruct* data) override;

    // Any thread, also while a frame runs: values and beat are atomic, and each frame reads them
    // once.
    FFResult SetFloatParameter(FFUInt32 index, float value) override;
    float GetFloatParameter(FFUInt32 index) override;
    void SetBeatInfo(float newBpm, float newBarPhase) override;
    // One host thread at a time: the texts live in the instance's own buffers.
    char* GetParameterDisplay(FFUInt32 index) override;
    FFResult SetTextParameter(FFUInt32 index, const char* value) override;
    char* GetTextParameter(FFUInt32 index) override;

    // Host GL thread: what tests and the registration read back.
    int32_t mixIndex() const { return mixIndex_; }
    int32_t personIndex() const { return personIndex_; }     // -1 without UsesSubject
    int32_t edgeSoftIndex() const { return edgeSoftIndex_; } // -1 without UsesSubject
    int32_t timingIndex() const { return timingIndex_; }     // -1 unless the record offers one
    float tempo() const { return beat().bpm; }               // any thread
    float phase() const { return beat().barPhase; }          // any thread
    bool isGLReady() const { return glReady_; }

private:
    friend struct FxPluginTestAccess; // tests reach the subject through this seam

    void declareParameters();
    bool initAllGL();
    void renderFrame(fx::Frame& frame, double now);
    // Runs the subject analysis on the frame and points the frame at its mask and, with "Delay
    // Picture", at the picture that mask was made from once one is kept.
    void runSubjectStep(fx::Frame& frame, double now);
    void passThrough(const fx::Frame& frame);

    const fx::EffectInfo& info_;
    ClockFunction clock_;
    std::vector<fx::ParamDesc> descs_;
    // Host index order. The host may set values from any thread while a frame runs; each frame
    // reads every value once, into frameValues_, and renders from that copy alone.
    std::unique_ptr<std::atomic<float>[]> values_;
    std::vector<float> frameValues_;      // host GL thread only
    std::vector<uint32_t> elementCounts_; // option elements per parameter (0 for the others)
    char display_[128] = {};              // the last GetParameterDisplay text of this instance
    char emptyText_[1] = {};
    int32_t mixIndex_ = -1;
    int32_t personIndex_ = -1;
    int32_t edgeSoftIndex_ = -1;
    int32_t timingIndex_ = -1;
    // Declared after the parameter storage and before the effect: the destructor deletes the
    // effect and the copy program's cache itself, then the members go in reverse order, so the
    // subject (and its worker) is gone before the parameters are freed.
    fx::Subject subject_; // idle unless the record sets UsesSubject
    std::unique_ptr<fx::Effect> effect_;
    fx::Program copy_;
    fx::ScreenTriangle triangle_;
    fx::Texture defaultMask_;
    fx::FrameClock clockState_;
    uint64_t frameCounter_ = 0;
    bool bypassed_ = false;
    bool glReady_ = false;
};
