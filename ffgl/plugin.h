// The base of every plug-in instance: the operations the dispatcher calls and their defaults.
#pragma once

#include "ffgl/plugin_manager.h"

#include <atomic>
#include <cstdint>
#include <string>

class CFFGLPlugin : public CFFGLPluginManager {
public:
    // Any thread, and no GL call in either: the prototype is made and deleted on whichever thread
    // (de)initialises.
    explicit CFFGLPlugin(bool supportsTopLeftTextureOrientation = false);
    ~CFFGLPlugin() override = default;

    // Host GL thread, host context current.
    virtual FFResult InitGL(const FFGLViewportStruct* viewport);
    virtual FFResult DeInitGL();
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* data);
    virtual FFResult Resize(const FFGLViewportStruct* viewport);

    // Parameter values. Instantiation pushes every declared default through these, so
    // SetFloatParameter must accept every parameter that is not text-typed.
    // Any thread, also while a frame runs: an override stores values so that a frame reads each
    // whole (atomics in FxPlugin); the base stores nothing.
    virtual FFResult SetFloatParameter(FFUInt32 index, float value);
    virtual float GetFloatParameter(FFUInt32 index);
    // Any thread, one host thread at a time: the texts live in the instance's own buffers.
    virtual FFResult SetTextParameter(FFUInt32 index, const char* value);
    virtual char* GetTextParameter(FFUInt32 index);
    virtual char* GetParameterDisplay(FFUInt32 index);

    // Any thread, also while a frame runs on the GL thread (the beat from an audio thread): what
    // they store is atomic.
    virtual FFResult SetTime(double time);
    virtual void SetBeatInfo(float bpm, float barPhase);
    virtual void SetSampleRate(FFUInt32 sampleRate);
    // Host GL thread: comes once, when the host instantiates.
    virtual void SetHostInfo(const char* name, const char* version);

    // Any thread: answers from the declaration alone.
    virtual FFResult GetInputStatus(FFUInt32 channel);
    // Any thread: the dispatcher asks the prototype, under its lock.
    virtual char* GetShortName();
    // Host GL thread: the dispatcher connects before an instance's first frame and disconnects
    // before DeInitGL.
    virtual FFResult Connect();
    virtual FFResult Disconnect();

    // Host GL thread (code 49): switches to top-left texture orientation when the plug-in
    // declared support; frames read the choice without a lock.
    FFResult EnablePluginCap(FFUInt32 capability);
    // Any thread: part of the declaration.
    bool SupportsTopLeftTextureOrientation() const { return supportsTopLeft_; }

    // Tempo and bar phase travel as one pair, so a frame never sees a tempo with the phase of
    // another beat.
    struct BeatInfo {
        float bpm = 120.0f;
        float barPhase = 0.0f;
    };
    // Any thread: the pair as the next frame reads it, in one load.
    BeatInfo beat() const;

    // Host GL thread: set by the dispatcher around Connect and Disconnect.
    bool IsConnected() const { return connected_; }
    void SetConnected(bool connected) { connected_ = connected; }

protected:
    // Declares a float parameter whose default is the plug-in's current value of it.
    void SetParamInfof(FFUInt32 id, const char* name, FFUInt32 type) {
        SetParamInfo(id, name, type, GetFloatParameter(id));
    }
    bool GetTextureOrientationTopLeft() const { return topLeft_; }

    // any thread
    void storeBeat(BeatInfo info);

    FFGLViewportStruct currentViewport = {0, 0, 0, 0};
    std::atomic<double> hostTime{0.0};
    std::atomic<FFUInt32> sampleRate{0};
    std::string hostName;
    std::string hostVersion;

private:
    static uint64_t packBeat(BeatInfo info);
    std::atomic<uint64_t> beat_{packBeat(BeatInfo{})}; // tempo bits low, phase bits high

    // Display text of the default GetParameterDisplay: 16 characters and a terminator that is
    // always there, so a host reading past 16 characters still meets one.
    char display_[17] = {};
    bool supportsTopLeft_ = false;
    bool topLeft_ = false;
    bool connected_ = false;
};
