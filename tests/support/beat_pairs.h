// Beats whose tempo and bar phase name each other, for tests that send beats on one thread and
// read them back on another: beat n is the pair (120 + n / 4, n / 1024), both exact in float, so
// the tempo names the beat and the phase must be that beat's. A tempo of one beat with the phase
// of another is caught whichever two beats they are. Beat 0 is an instance's default pair.
#pragma once

#include <cmath>

namespace testbeats {

inline constexpr int kBeats = 1024; // n runs 0 .. kBeats - 1

inline float tempoOf(int n) {
    return 120.0f + static_cast<float>(n) * 0.25f;
}

inline float phaseOf(int n) {
    return static_cast<float>(n) / static_cast<float>(kBeats);
}

// The beat a pair belongs to, or -1 when its tempo and phase come from different beats.
inline int beatOf(float bpm, float barPhase) {
    const float n = (bpm - 120.0f) * 4.0f;
    if (!(n >= 0.0f && n < static_cast<float>(kBeats)) || n != std::floor(n)) {
        return -1;
    }
    const int beat = static_cast<int>(n);
    return bpm == tempoOf(beat) && barPhase == phaseOf(beat) ? beat : -1;
}

} // namespace testbeats
