// GPU images kept per capture: a fixed set of render targets, each labelled with the serial of the
// capture it was made from, kept until the owner frees the serial. Freed entries keep their
// storage, so a steady stream of captures of one size allocates nothing after warm-up.
#pragma once

#include "fx/gl/render_target.h"

#include <cstdint>

namespace fx {

class SerialTargets {
public:
    // Enough for every capture that may still be read back, waiting for the worker, analysed or
    // shown at once.
    static constexpr int kEntries = 10;

    // Host GL thread. A w x h target of this format labelled with serial (serials start at 1):
    // a free entry of that size if there is one, else any free entry, else the oldest entry that
    // is not labelled keep. Null when the driver refused a target: its line is logged once, and
    // no entry asks again until release().
    RenderTarget* acquire(uint64_t serial, int32_t w, int32_t h, GLenum internal, uint64_t keep);
    // Host GL thread. Makes every entry a w x h target of this format now, so that how many
    // targets exist does not depend on how many captures happened to be alive at once; false
    // when the driver refused one (as for acquire).
    bool prepare(int32_t w, int32_t h, GLenum internal);
    // Host GL thread. The entry of serial, or null.
    const RenderTarget* find(uint64_t serial) const;
    // Host GL thread. Frees the entry of serial (no-op for none); its storage stays for reuse.
    void drop(uint64_t serial);
    // Host GL thread. Frees every entry older than serial.
    void dropOlderThan(uint64_t serial);
    bool refused() const { return refused_; }
    // Host GL thread. Deletes every GL object; safe when nothing was made.
    void release();

private:
    struct Entry {
        uint64_t serial = 0; // 0: free
        RenderTarget target;
    };
    Entry entries_[kEntries];
    bool refused_ = false;
};

} // namespace fx
