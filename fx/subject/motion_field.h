// The dense motion between two captures of an effect that captures every frame: the luma of each
// capture's analysis image is kept on the GPU by capture serial at half its size, and a
// coarse-to-fine Lucas-Kanade estimate on the GPU, over levels drawn from it each frame, says for
// each pixel of one capture where it was in an older one. Nothing is read back, and no pass
// makes the GL thread wait (mipmap generation would, on a software renderer).
#pragma once

#include "fx/gl/program.h"
#include "fx/gl/render_target.h"
#include "fx/gl/screen_triangle.h"
#include "fx/subject/serial_targets.h"

#include <cstdint>

namespace fx {

class MotionField {
public:
    // Host GL thread, host context current.
    bool initGL();
    // Host GL thread. Keeps the luma of capture serial, made from its w x h analysis image at half
    // that size;
    // never evicts the luma of keep for it. Leaves hostFbo bound.
    void storeLuma(uint64_t serial, uint32_t analysisTexture, int32_t w, int32_t h, uint64_t keep,
                   const ScreenTriangle& triangle, uint32_t hostFbo);
    // Host GL thread. Estimates where each pixel of capture current was in capture older; false
    // (and no estimate) when either luma is not kept, their sizes differ or the driver refused a
    // target. Leaves hostFbo bound.
    bool estimate(uint64_t current, uint64_t older, const ScreenTriangle& triangle,
                  uint32_t hostFbo);
    // Host GL thread, after a true estimate: rg the offset in uv from a pixel of the current
    // capture to where it was in the older one, b its reliability, a the matching residual.
    uint32_t flowTexture() const { return flow_[0].color.id; }
    // Host GL thread, after a true estimate: 1 x 1, the mean matching residual.
    uint32_t residualTexture() const { return residual_.color.id; }
    // Host GL thread. The capture will never be compared: its luma goes.
    void drop(uint64_t serial) { lumas_.drop(serial); }
    // Host GL thread. Captures older than the one shown before are never compared again.
    void shown(uint64_t previous) { lumas_.dropOlderThan(previous); }
    // Host GL thread. The driver refused one of the targets: no estimate until releaseGL().
    bool refused() const { return refused_ || lumas_.refused(); }
    // Host GL thread. Deletes every GL object; safe when nothing was made.
    void releaseGL();

private:
    static constexpr int kLevels = 4; // of the estimate; the finest is the kept luma

    // Draws the halvings of level 0 into levels[0..kLevels-2]; false when a target was refused.
    bool buildLevels(GLuint level0, int32_t w, int32_t h, RenderTarget* levels, uint32_t hostFbo,
                     const ScreenTriangle& triangle);

    Program lumaProgram_;
    Program halfProgram_;
    Program motionProgram_;
    Program residualProgram_;
    SerialTargets lumas_;
    RenderTarget curLevels_[kLevels - 1]; // [k] is level k + 1
    RenderTarget oldLevels_[kLevels - 1];
    RenderTarget flow_[kLevels]; // [0] the finest
    RenderTarget residual_;
    bool refused_ = false;
};

} // namespace fx
