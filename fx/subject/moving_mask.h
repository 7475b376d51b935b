// The mask pass of an effect that captures every frame, in one place: what is kept on the GPU for
// each capture (the luma its motion is measured from and, with "Delay Picture", its input
// picture), the motion since the shown mask's capture, and the temporal filter that moves the
// network's mask with the picture. Everything kept for a capture is freed here, by drop() or when
// a newer mask is shown. Host GL thread only.
#pragma once

#include "fx/gl/screen_triangle.h"
#include "fx/subject/mask_filter.h"
#include "fx/subject/motion_field.h"
#include "fx/subject/picture_delay.h"

#include <cstdint>

namespace fx {

class MovingMask {
public:
    // Host GL thread, host context current.
    bool initGL();
    // Host GL thread. Deletes every GL object; safe when nothing was made.
    void releaseGL();

    // Host GL thread: on keeps each capture's input picture until its mask has been shown; off
    // frees the kept pictures at once.
    void setDelayPicture(bool on) { pictures_.setOn(on); }
    bool delayPicture() const { return pictures_.on(); }

    // Host GL thread. Keeps what capture serial needs: its luma from its w x h analysis image
    // (keepLuma: the motion is measured only between captures of the whole frame) and, with
    // "Delay Picture", its input picture at frame size. Leaves hostFbo bound.
    void store(uint64_t serial, uint32_t analysisImage, int32_t w, int32_t h, bool keepLuma,
               uint32_t inputTexture, const float uvMax[2], int32_t frameWidth, int32_t frameHeight,
               const ScreenTriangle& triangle, uint32_t hostFbo);
    // Host GL thread. Capture serial will never be analysed or shown: what was kept for it goes.
    void drop(uint64_t serial);
    // Host GL thread. The mask of capture serial is shown from now on: what older captures kept
    // goes, but for the one shown before it (the motion between the two is still measured).
    void shown(uint64_t serial);
    uint64_t shownSerial() const { return shown_; }

    // Host GL thread. The network's mask (w x h) moved to this frame's capture (frameSerial, 0
    // when this frame made none) and filtered in time; drawn over the delayed picture
    // (overPicture) it stays where it was made. newResult: the mask is a new result taken this
    // frame, at host time now; resumed: this frame follows a pause. 0 when the mask is to be
    // used as it came (a refused target).
    uint32_t apply(uint32_t netMask, int32_t w, int32_t h, uint64_t frameSerial, bool newResult,
                   bool overPicture, double now, bool resumed, const ScreenTriangle& triangle,
                   uint32_t hostFbo);
    // Host GL thread, after apply(): where each pixel of this frame's capture was in the shown
    // capture (rg, uv offsets; the flow of motion_field.h), or 0 when that motion is not known.
    uint32_t flow() const { return flow_; }
    // Host GL thread, with flow(): its 1 x 1 mean matching residual.
    uint32_t residual() const { return motion_.residualTexture(); }
    // Host GL thread. The kept input picture of the shown capture at frameWidth x frameHeight,
    // or 0 for none.
    uint32_t picture(int32_t frameWidth, int32_t frameHeight) const;
    // Host GL thread. Nothing is shown any more (releaseGL, no result yet).
    void forgetShown();

private:
    PictureDelay pictures_;
    MotionField motion_;
    MaskFilter filter_;
    uint64_t shown_ = 0;          // the capture whose mask is shown
    uint64_t previousShown_ = 0;  // the one shown before it
    double lastResultNow_ = -1.0; // host time of the frame that took the last result over
    uint32_t flow_ = 0;           // this frame's motion since the shown capture, when known
};

} // namespace fx
