// The base of every plug-in instance: the operations the dispatcher calls and their defaults.
#pragma once

#include "ffgl/plugin_manager.h"

#include <atomic>
#include <cstdint>
#include <string>

class CFFGLPlugin : public CFFGLPluginManager {
public:
    explicit CFFGLPlugin(bool supportsTopLeftTextureOrientation = false);
    ~CFFGLPlugin() override = default;

    // GL operations, called with the host's context current.
    virtual FFResult InitGL(const FFGLViewportStruct* viewport);
    virtual FFResult DeInitGL();
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* data);
    virtual FFResult Resize(const FFGLViewportStruct* viewport);

    // Parameter values. Instantiation pushes every declared default through these, so
    // SetFloatParameter must accept every parameter that is not text-typed.
    virtual FFResult SetFloatParameter(FFUInt32 index, float value);
    virtual FFResult SetTextParameter(FFUInt32 index, const char* value);
    virtual float GetFloatParameter(FFUInt32 index);
    virtual char* GetTextParameter(FFUInt32 index);
    virtual char* GetParameterDisplay(FFUInt32 index);

    // Host information. SetTime, SetBeatInfo and SetSampleRate may come from any thread, also
    // while a frame runs on the GL thread (the beat from an audio thread): what they store is
    // atomic. SetHostInfo comes once, when the host instantiates.
    virtual FFResult SetTime(double time);
    virtual void SetBeatInfo(float bpm, float barPhase);
    virtual void SetHostInfo(const char* name, const char* version);
    virtual void SetSampleRate(FFUInt32 sampleRate);

    virtual FFResult GetInputStatus(FFUInt32 channel);
    virtual char* GetShortName();
    virtual FFResult Connect();
    virtual FFResult Disconnect();

    // Code 49: switches to top-left texture orientation when the plug-in declared support.
    FFResult EnablePluginCap(FFUInt32 capability);
    bool SupportsTopLeftTextureOrientation() const { return supportsTopLeft_; }

    // Set by the dispatcher around Connect and Disconnect.
    bool IsConnected() const { return connected_; }
    void SetConnected(bool connected) { connected_ = connected; }

protected:
    // Declares a float parameter whose default is the plug-in's current value of it.
    void SetParamInfof(FFUInt32 id, const char* name, FFUInt32 type) {
        SetParamInfo(id, name, type, GetFloatParameter(id));
    }
    bool GetTextureOrientationTopLeft() const { return topLeft_; }

    // Tempo and bar phase travel as one pair, so a frame never sees a tempo with the phase of
    // another beat.
    struct BeatInfo {
        float bpm = 120.0f;
        float barPhase = 0.0f;
    };
    // any thread
    BeatInfo beat() const;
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
