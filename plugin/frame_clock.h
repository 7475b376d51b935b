// The instance clock: effect time and frame step from a steady clock, restarting after a pause.
#pragma once

namespace fx {

// Seconds on the steady clock since the process-wide origin, which the first call sets.
double steadyClockSeconds();

struct FrameClock {
    struct Tick {
        double time; // effect time, seconds
        double dt;   // seconds since the previous frame, 0 to 0.25
    };

    double start = -1.0; // clock time at which effect time is 0; negative before the first frame
    double last = -1.0;  // clock time of the previous frame

    // Advances to now (seconds on the same clock as every earlier call).
    Tick tick(double now);
};

} // namespace fx
