// The readbacks of an effect that captures every frame, as a ring: every frame makes a capture,
// the oldest readback still out is abandoned when no slot is free, each capture is read back at
// the start of the next frame (the GPU has drawn it by then), and of the readbacks that finished
// only the newest is handed over. The captures this passes over are reported, so that whatever
// was kept for them goes. Bookkeeping only: the subject owns the buffers and fences. Host GL
// thread only.
#pragma once

#include "fx/subject/capture_tag.h"

#include <cstdint>

namespace fx {

constexpr int kCaptureRingSlots = 5; // enough that no capture waits for a free slot

// The serials of the captures that will never be handed over, from one step of the ring.
struct DroppedCaptures {
    uint64_t serials[kCaptureRingSlots + 1] = {};
    int count = 0;

    void add(uint64_t serial) {
        if (serial != 0 && count < kCaptureRingSlots + 1) {
            serials[count++] = serial;
        }
    }
};

class CaptureRing {
public:
    // What the capture in slot is.
    CaptureTag& tag(int slot) { return tags_[slot]; }
    const CaptureTag& tag(int slot) const { return tags_[slot]; }

    // Of the slots whose readbacks finished (done[slot]), the newest, when it is newer than the
    // capture handed over last; every other finished one is dropped. -1 when none is left.
    int newestFinished(const bool* done, int slots, DroppedCaptures& dropped) const;
    // No slot is free (busy[slot] for every one): the slot of the oldest capture, which is
    // dropped; the caller abandons its readback.
    int oldestBusy(const bool* busy, int slots, DroppedCaptures& dropped) const;

    // The slot's capture is read back at the start of the next frame.
    void defer(int slot) { deferred_ = slot; }
    // The slot whose readback is due now (and no longer), or -1.
    int takeDeferred();
    // The capture went to the worker: older ones that finish later are dropped.
    void handed(uint64_t serial) { handed_ = serial; }
    // Forgets the deferred readback (its buffer goes); tags and the handed serial stay.
    void forgetDeferred() { deferred_ = -1; }

private:
    CaptureTag tags_[kCaptureRingSlots];
    int deferred_ = -1;
    uint64_t handed_ = 0; // serial of the last capture handed to the worker
};

} // namespace fx
