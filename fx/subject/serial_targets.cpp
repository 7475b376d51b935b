/*
 * Keeps a fixed pool of render targets, each labelled by the serial of the capture it holds, with
 * serial 0 meaning free. acquire reuses the entry already labelled with the serial, else a free
 * entry, else evicts the smallest serial not equal to keep. drop and dropOlderThan only clear
 * labels, so storage stays for the next acquire. One driver refusal sets refused_, which blocks
 * acquire and prepare until release.
 */
#include "fx/subject/serial_targets.h"

namespace fx {

// host GL thread
RenderTarget* SerialTargets::acquire(uint64_t serial, int32_t w, int32_t h, GLenum internal,
                                     uint64_t keep) {
    Entry* same = nullptr;
    Entry* freeFitting = nullptr;
    Entry* freeAny = nullptr;
    Entry* oldest = nullptr;
    for (Entry& e : entries_) {
        const bool fits = e.target.color.width == w && e.target.color.height == h &&
                          e.target.color.internalFormat == internal;
        if (e.serial == serial) {
            same = &e; // the same capture again
        } else if (e.serial == 0) {
            freeFitting = freeFitting == nullptr && fits ? &e : freeFitting;
            freeAny = freeAny == nullptr ? &e : freeAny;
        } else if (e.serial != keep && (oldest == nullptr || e.serial < oldest->serial)) {
            oldest = &e;
        }
    }
    Entry* pick = same != nullptr          ? same
                  : freeFitting != nullptr ? freeFitting
                  : freeAny != nullptr     ? freeAny
                                           : oldest;
    // Once refused_ is set, even a request for an already-labelled serial returns null.
    if (pick == nullptr || refused_) {
        return nullptr;
    }
    // The label is cleared before ensure, so a failed ensure leaves the entry free rather than
    // labelled.
    pick->serial = 0;
    if (!pick->target.ensure(w, h, internal, true, false)) {
        refused_ = true;
        return nullptr;
    }
    pick->serial = serial;
    return &pick->target;
}

// host GL thread
bool SerialTargets::prepare(int32_t w, int32_t h, GLenum internal) {
    for (Entry& e : entries_) {
        // Checked before each entry, so after a refusal no further ensure is attempted.
        if (refused_) {
            return false;
        }
        // A kept entry of another size is made anew when it is next acquired.
        if (e.serial == 0 && !e.target.ensure(w, h, internal, true, false)) {
            refused_ = true;
        }
    }
    return !refused_;
}

// host GL thread
const RenderTarget* SerialTargets::find(uint64_t serial) const {
    // Serial 0 marks free entries, so it must never match one.
    if (serial == 0) {
        return nullptr;
    }
    for (const Entry& e : entries_) {
        if (e.serial == serial) {
            return &e.target;
        }
    }
    return nullptr;
}

// host GL thread
void SerialTargets::drop(uint64_t serial) {
    for (Entry& e : entries_) {
        if (e.serial == serial) {
            e.serial = 0;
        }
    }
}

// host GL thread
void SerialTargets::dropOlderThan(uint64_t serial) {
    for (Entry& e : entries_) {
        // For example dropOlderThan(5) frees serials 1 to 4 and keeps 5 and later; free entries
        // stay free.
        if (e.serial < serial) {
            e.serial = 0;
        }
    }
}

// host GL thread
void SerialTargets::release() {
    // Clearing refused_ lets acquire and prepare ask the driver again.
    refused_ = false;
    for (Entry& e : entries_) {
        e.serial = 0;
        e.target.release();
    }
}

} // namespace fx
