// One subject-probe instance driven as a host drives it: the input uploaded once, the host's
// frames paced at 60 a second, the probe's log lines collected frame by frame. Runs on the test
// process's GL context (tests/support/plugin_environment).
#pragma once

#include "host/ffgl_host.h"
#include "tests/subject_e2e/probe_log.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace subjecttest {

// Values of the shell's "Person" option and of the probe's "Show" option.
enum PersonMode : int { kAuto = 0, kAiPerson = 1, kInputAlpha = 2, kWholeFrame = 3 };
enum ShowMode : int { kShowMask = 0, kShowOverlay = 1, kShowCutout = 2 };

// Frames a result may take to arrive. The networks run many times slower in the sanitizer
// builds (unoptimised, instrumented); the budget there is about the hand-off, not about speed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kResultFrameBudget = 120 * 12;
#else
constexpr int kResultFrameBudget = 120;
#endif

class ProbeSession {
public:
    ProbeSession();
    ~ProbeSession(); // deinstantiates and releases the input (the context is current)
    ProbeSession(const ProbeSession&) = delete;
    ProbeSession& operator=(const ProbeSession&) = delete;

    // Instantiates at the picture's size and uploads it as the host's input.
    bool start(const host::Image& picture, PersonMode person, ShowMode show, std::string& error);
    // The same for another plug-in on the subject analysis (one without "Show", the cutout).
    bool start(const host::Image& picture, PersonMode person, std::string& error);

    // Replaces the host's input picture (of the size started with) from the next frame on.
    void showPicture(const host::Image& picture) { input_.update(picture); }
    // One host frame, at the earliest 1/60 s after the previous one.
    FFResult frame();
    // Frames until stop answers true for a probe line logged during the frame, at most maxFrames.
    // Returns the number of frames run when it did, or -1.
    int runUntil(const std::function<bool(const ProbeLine&)>& stop, int maxFrames);

    host::PluginInstance& instance() { return instance_; }
    const std::vector<ProbeLine>& lines() const { return lines_; } // every probe line so far
    // The frame (counting from 0) during which each line of lines() was logged.
    const std::vector<int>& lineFrames() const { return lineFrames_; }
    // Log lines that were not the probe's (failures of the plug-in would show here).
    const std::vector<std::string>& otherLines() const { return others_; }
    int frames() const { return frames_; }

private:
    host::PluginInstance instance_;
    host::InputTexture input_;
    std::chrono::steady_clock::time_point nextFrame_;
    std::vector<ProbeLine> lines_;
    std::vector<int> lineFrames_;
    std::vector<std::string> others_;
    int frames_ = 0;
};

} // namespace subjecttest
