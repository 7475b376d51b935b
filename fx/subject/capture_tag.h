// What one capture of an effect that captures every frame is: its serial, what it looked at (the
// whole frame, a person's region or a tile) and the turn of the schedule it took. The tag travels
// with the capture's bytes to the worker and its serial comes back with the result; it holds no
// bytes itself.
#pragma once

#include "fx/subject/stage_regions.h"

#include <cstdint>

namespace fx {

struct CaptureTag {
    uint64_t serial = 0; // the first capture is 1; 0 names none
    CaptureKind kind = CaptureKind::kWholeFrame;
    int region = -1;         // the followed region's slot, for a region's capture
    uint32_t generation = 0; // that region's generation when it was captured
    StageRect rect;          // what the capture shows, in frame uv
    // The host's frame, in which regions are square; 0 x 0 unless the capture tracks people.
    int32_t hostWidth = 0;
    int32_t hostHeight = 0;
    StageSchedule::Turn turn; // the schedule's turn it took (the GL thread's bookkeeping)
    // The worker smooths its mask against its previous one (an effect that captures only for an
    // idle worker); off when the mask pass filters in time instead.
    bool smooth = true;

    bool tracksPeople() const { return hostWidth > 0; }
};

} // namespace fx
