// The temporal filter of the person mask for effects that capture every frame: each frame, the
// network's mask of the analysed capture is moved by the motion since that capture and blended
// with the previous frame's output, at once where the picture moves and as slowly as the worker's
// own smoothing where it does not. Two targets at the analysis size take turns.
#pragma once

#include "fx/gl/program.h"
#include "fx/gl/render_target.h"
#include "fx/gl/screen_triangle.h"

#include <cstdint>

namespace fx {

class MaskFilter {
public:
    // Host GL thread, host context current.
    bool initGL();
    // Host GL thread. The filtered mask of this frame, w x h like the network's mask: flow (0
    // when no motion is known; residual its 1 x 1 mean matching residual) says where things moved,
    // and with moveMask moves the mask with them; resultStep (0 when the mask is no new result) is
    // the time since the last result in the worker's own result intervals, at most 1; keep false
    // starts afresh (resize, a pause). 0 when the driver refused a target: its line is logged once
    // and the filter stays off until releaseGL(). Leaves hostFbo bound.
    uint32_t apply(uint32_t netMask, int32_t w, int32_t h, uint32_t flow, uint32_t residual,
                   bool moveMask, float resultStep, bool keep, const ScreenTriangle& triangle,
                   uint32_t hostFbo);
    bool refused() const { return refused_; }
    // Host GL thread. Deletes every GL object; safe when nothing was made.
    void releaseGL();

private:
    Program program_;
    RenderTarget targets_[2];
    int last_ = 0;         // the target written by the last apply
    bool hasLast_ = false; // it holds a mask of the current size
    bool refused_ = false;
};

} // namespace fx
