/*
 * Drives one plug-in instance as a host would. start uploads the picture, instantiates the
 * instance at the picture's size and sets Person, and for the probe it also sets Show. frame paces
 * the calls to process at 60 a second and sorts each frame's log into probe lines, each tagged
 * with its frame index, and other lines. runUntil repeats frame until a new probe line satisfies a
 * predicate. The host log is cleared at start so that earlier lines are not counted as this
 * session's.
 */
#include "tests/subject_e2e/probe_session.h"

#include "tests/support/plugin_environment.h"

#include <thread>

namespace subjecttest {

namespace {

constexpr std::chrono::nanoseconds kFramePeriod{1'000'000'000 / 60};

} // namespace

ProbeSession::ProbeSession() : instance_(hosttest::plugin()) {}

ProbeSession::~ProbeSession() {
    if (instance_.isInstantiated()) {
        instance_.deinstantiate();
    }
    input_.release();
}

bool ProbeSession::start(const host::Image& picture, PersonMode person, ShowMode show,
                         std::string& error) {
    if (!start(picture, person, error)) {
        return false;
    }
    if (instance_.setParameter(hosttest::parameterIndex("Show"), float(show)) != FF_SUCCESS) {
        error = "the probe refused its Show value";
        return false;
    }
    return true;
}

bool ProbeSession::start(const host::Image& picture, PersonMode person, std::string& error) {
    host::HostLog::clear();
    if (!input_.create(picture, error) ||
        !instance_.instantiate(picture.width, picture.height, error)) {
        return false;
    }
    if (instance_.setParameter(hosttest::parameterIndex("Person"), float(person)) != FF_SUCCESS) {
        error = "the plug-in refused its Person value";
        return false;
    }
    nextFrame_ = std::chrono::steady_clock::now();
    return true;
}

FFResult ProbeSession::frame() {
    std::this_thread::sleep_until(nextFrame_);
    // The next deadline is one period later but never in the past: after a slow frame the pacing
    // restarts from now and does not run frames back to back to catch up.
    nextFrame_ = std::max(nextFrame_ + kFramePeriod, std::chrono::steady_clock::now());
    const FFResult result = instance_.process(input_);
    for (const ProbeLine& line : probeLines(host::HostLog::take(), &others_)) {
        lines_.push_back(line);
        lineFrames_.push_back(frames_);
    }
    ++frames_;
    return result;
}

int ProbeSession::runUntil(const std::function<bool(const ProbeLine&)>& stop, int maxFrames) {
    for (int n = 0; n < maxFrames; ++n) {
        const size_t seen = lines_.size();
        if (frame() != FF_SUCCESS) {
            return -1;
        }
        // Only the lines that this frame added are tested.
        for (size_t i = seen; i < lines_.size(); ++i) {
            if (stop(lines_[i])) {
                return n + 1;
            }
        }
    }
    return -1;
}

} // namespace subjecttest
