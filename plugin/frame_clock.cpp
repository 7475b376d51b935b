/*
 * Turns steady-clock readings into effect time and a bounded frame step: the first tick gives time
 * 0 with a 1/60 s step, and a gap over one second restarts time, so a 2 s pause gives time 0, dt
 * 0.25.
 */
#include "plugin/frame_clock.h"

#include <algorithm>
#include <chrono>

namespace fx {

namespace {

constexpr double kFirstFrameSeconds = 1.0 / 60.0;
constexpr double kRestartGapSeconds = 1.0; // a longer pause starts effect time again at 0
constexpr double kMaxStepSeconds = 0.25;

} // namespace

double steadyClockSeconds() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point origin = Clock::now();
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

FrameClock::Tick FrameClock::tick(double now) {
    double dt = kFirstFrameSeconds;
    if (start < 0.0) {
        start = now;
    } else {
        const double gap = now - last;
        if (gap > kRestartGapSeconds) {
            start = now;
        }
        dt = std::clamp(gap, 0.0, kMaxStepSeconds);
    }
    last = now;
    return {now - start, dt};
}

} // namespace fx
