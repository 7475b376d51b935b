#include "fx/subject/capture_ring.h"

namespace fx {

// host GL thread
int CaptureRing::newestFinished(const bool* done, int slots, DroppedCaptures& dropped) const {
    int newest = -1;
    for (int slot = 0; slot < slots; ++slot) {
        if (!done[slot]) {
            continue;
        }
        // Of the finished readbacks only the newest is read; the others are freed unread.
        if (newest < 0 || tags_[slot].serial > tags_[newest].serial) {
            if (newest >= 0) {
                dropped.add(tags_[newest].serial);
            }
            newest = slot;
        } else {
            dropped.add(tags_[slot].serial);
        }
    }
    // A readback that finished late may be older than the one the worker already has.
    if (newest >= 0 && tags_[newest].serial <= handed_) {
        dropped.add(tags_[newest].serial);
        return -1;
    }
    return newest;
}

// host GL thread
int CaptureRing::oldestBusy(const bool* busy, int slots, DroppedCaptures& dropped) const {
    int oldest = -1;
    for (int slot = 0; slot < slots; ++slot) {
        if (!busy[slot]) {
            return -1;
        }
        if (oldest < 0 || tags_[slot].serial < tags_[oldest].serial) {
            oldest = slot;
        }
    }
    if (oldest >= 0) {
        dropped.add(tags_[oldest].serial);
    }
    return oldest;
}

// host GL thread
int CaptureRing::takeDeferred() {
    const int slot = deferred_;
    deferred_ = -1;
    return slot;
}

} // namespace fx
