// One plug-in instance driven the way a host drives it: instantiate with the context current and
// a viewport, set parameters and beat info, process frames from an input texture into the
// host's framebuffer, read the result back, deinstantiate. After every GL call into the plug-in
// (instantiate, process, resize, deinstantiate) the GL state is checked; differences are
// collected as readable lines in stateFailures().
//
// process() makes no heap allocation (unless a state check finds a difference), so callers may
// count allocations around it.
//
// Threads: the GL calls and everything that touches the framebuffer or the state checks belong to
// the host GL thread, with its context current; the value calls are const and may come from any
// thread while it renders, as hosts send them from audio or UI threads.
#pragma once

#include "ffgl/ffgl_types.h"
#include "host/gl_state_check.h"
#include "host/host_framebuffer.h"
#include "host/image.h"
#include "host/input_texture.h"
#include "host/plugin_library.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

class PluginInstance {
public:
    explicit PluginInstance(const PluginLibrary& library) : library_(&library) {} // any thread
    // Host GL thread: deinstantiates if still instantiated (needs the context current).
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // Host GL thread: creates the host framebuffer (at least 1 x 1) and calls code 18 with the
    // viewport (0, 0, width, height) while it is bound. False, with a reason, when either fails.
    bool instantiate(int width, int height, std::string& error);
    // Host GL thread: code 19; releases the host framebuffer. FF_FAIL when not instantiated.
    FFResult deinstantiate();
    // Any thread, between instantiate and deinstantiate on the GL thread.
    bool isInstantiated() const { return instance_ != nullptr; }
    FFInstanceID id() const { return instance_; }

    // Any thread, also while a frame runs: code 8 (float bits), 9.
    FFResult setParameter(FFUInt32 index, float value) const;
    float parameter(FFUInt32 index) const;
    // Any thread, one at a time: code 7 (the text lives in the instance).
    std::optional<std::string> parameterDisplay(FFUInt32 index) const;
    // Any thread, also while a frame runs: code 38 and 20 (seconds as a double, by pointer).
    FFResult setBeatInfo(float bpm, float barPhase) const;
    FFResult setTime(double seconds) const;
    // Host GL thread: code 23 with the new viewport; the host framebuffer is remade at the new
    // size first.
    FFResult resize(int width, int height);

    // Host GL thread: code 17 with input 0 = the texture, the host framebuffer bound and its
    // viewport set.
    FFResult process(const InputTexture& input);
    FFResult process(const FFGLTextureStruct& input);
    // Host GL thread: code 17 with whatever struct the caller made (NULL allowed), framebuffer
    // bound as above.
    FFResult processRaw(const ProcessOpenGLStruct* data);

    // Host GL thread, as everything below: the framebuffer and the state checks.
    const HostFramebuffer& framebuffer() const { return framebuffer_; }
    Image readOutput() const { return framebuffer_.read(); } // bottom row first
    void readOutputInto(Image& image) const { framebuffer_.readInto(image); }

    // GL state checks after every GL call; on by default. Benchmarks switch them off.
    void setStateChecks(bool on) { checkState_ = on; }
    const std::vector<std::string>& stateFailures() const { return failures_; }
    void clearStateFailures() { failures_.clear(); }

private:
    HostGLExpectation hostState() const;
    void prepareGLCall() const;
    void afterGLCall(const char* what);

    const PluginLibrary* library_;
    FFInstanceID instance_ = nullptr;
    HostFramebuffer framebuffer_;
    bool checkState_ = true;
    std::vector<std::string> failures_;
};

} // namespace host
