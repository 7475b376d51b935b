// The input pictures of the captures whose masks may still be shown, kept on the GPU while the
// delayed-picture mode is on, so that the mask can be drawn over the very picture it was made
// from. Off, nothing is kept.
#pragma once

#include "fx/gl/program.h"
#include "fx/gl/screen_triangle.h"
#include "fx/subject/serial_targets.h"

#include <cstdint>

namespace fx {

class PictureDelay {
public:
    // Host GL thread, host context current. Links the copy pass.
    bool initGL();
    // Host GL thread. Off frees every kept picture at once.
    void setOn(bool on);
    bool on() const { return on_; }
    // Host GL thread, while on: copies the input (uv 0..uvMax, premultiplied RGBA8) of the
    // capture serial into a w x h picture; shown is never evicted for it. Leaves hostFbo bound.
    void store(uint64_t serial, uint32_t inputTexture, const float uvMax[2], int32_t w, int32_t h,
               uint64_t shown, const ScreenTriangle& triangle, uint32_t hostFbo);
    // Host GL thread. The capture serial will never be shown: its picture goes.
    void drop(uint64_t serial) { pictures_.drop(serial); }
    // Host GL thread. The mask of serial is shown: older pictures go.
    void shown(uint64_t serial) { pictures_.dropOlderThan(serial); }
    // Host GL thread. The picture of serial if one is kept at w x h, else 0.
    uint32_t picture(uint64_t serial, int32_t w, int32_t h) const;
    // Host GL thread. Deletes the pictures and the copy pass.
    void releaseGL();

private:
    bool on_ = false;
    Program copyProgram_;
    SerialTargets pictures_;
};

} // namespace fx
